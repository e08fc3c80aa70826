#pragma once
#include "app/MainWindowContent.h"
#include "design/ColorScheme.h"

#include <QMainWindow>
#include <QString>
#include <QUrl>
#include <vector>

class QMenu;
class QStackedWidget;

namespace tollvane {

class AppMenuCommands;
class CopilotSurface;
class OnboardingShell;
class NotesBrowserView;
struct NotesBrowserCarried;
class RecoveredDictationBanner;
class RecoveredMeetingBannerView;
class VaultHeldNoticeBanner;
class VaultEncryptResumeBanner;
class VaultLockGateModel;

// The main window (scene "main"): titled with the product name, 1000 by 660 at first, never smaller than its
// content. Shows one content by MainWindowContent's rule, re-evaluated by refresh(); the screens themselves
// (onboarding, the unlock view, the notes browser) arrive with their subsystems and stand as plain pages until
// then. Main thread only.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char* identifier = "main";
    static constexpr const char* title = "Tollvane";
    static constexpr int defaultWidth = 1000;
    static constexpr int defaultHeight = 660;

    explicit MainWindow(bool showOnboarding, QWidget* parent = nullptr);

    // Opens or raises the window.
    void present();
    // A URL delivered to the window: files, capture links, the replay link, account callbacks.
    void openURL(const QUrl& url);

    // Re-reads the lock state and onboarding and shows the matching content.
    void refresh();
    MainWindowContent::Kind content() const { return m_content; }
    void setShowOnboarding(bool show);
    // The notes browser, once the window shows it (none during onboarding or while the vault is locked).
    NotesBrowserView* browser() const { return m_browser; }
    // Above the notes browser, on the shared model: shown while a recovered dictation is unacknowledged and the
    // browser is the content.
    RecoveredDictationBanner* recoveredDictationBanner() const { return m_recoveredDictation; }
    RecoveredMeetingBannerView* recoveredMeetingBanner() const { return m_recoveredMeeting; }
    // What the lock gate says the window shows while the vault is locked (refreshed by refresh()).
    VaultLockGateModel& lockGate() const { return *m_gate; }
    // The copilot panel's controller and its strip, for the window's life.
    CopilotSurface& copilot() const { return *m_copilot; }
    // Where no tray host runs, the tray's menu lives in the window's menu bar instead.
    void carryTrayMenu(QMenu* trayMenu, bool trayAvailable);

signals:
    void appeared();
    // The first-run flow finished: its folder is the vault from now on, then the window shows the library.
    void onboardingFolderTaken();
    void onboardingFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Shows the content the gate and onboarding call for.
    void applyContent();
    // A fresh page of the kind in its slot of the stack.
    void replacePage(MainWindowContent::Kind kind, QWidget* page);
    // `carried`: the model of the browser this one replaces, which is deleted at once.
    void ensureBrowser(NotesBrowserCarried* carried = nullptr);
    // The browser made again in the scheme now in force, once the event that changed it is done.
    void rebuildBrowser();
    // The flow's view in the window's scheme, in the onboarding slot.
    void installOnboardingView();
    // During the first run the window is the onboarding column's size, with the menu bar and banners above it.
    void fitOnboardingColumn();
    void finishOnboarding();
    void syncBannerRow();
    // The stored appearance or the desktop's preference changed: the window takes the scheme now in force.
    void restyle();
    void styleMenus();
    // The menu bar's new folder, for the browser's page and selection, while the browser shows.
    void publishFolderCreateAction();

    QStackedWidget* m_stack = nullptr;
    QWidget* m_bannerRow = nullptr;
    RecoveredDictationBanner* m_recoveredDictation = nullptr;
    RecoveredMeetingBannerView* m_recoveredMeeting = nullptr;
    VaultHeldNoticeBanner* m_heldNotice = nullptr;
    VaultEncryptResumeBanner* m_resumeBanner = nullptr;
    VaultLockGateModel* m_gate = nullptr;
    QString m_bannerShownFor;
    QString m_meetingBannerShownFor;
    NotesBrowserView* m_browser = nullptr;
    AppMenuCommands* m_menuCommands = nullptr;
    CopilotSurface* m_copilot = nullptr;
    OnboardingShell* m_onboarding = nullptr;
    bool m_showOnboarding = false;
    ColorScheme m_scheme = ColorScheme::light;
    bool m_appeared = false;
    MainWindowContent::Kind m_content = MainWindowContent::Kind::browser;
    bool m_contentShown = false;
};

} // namespace tollvane
