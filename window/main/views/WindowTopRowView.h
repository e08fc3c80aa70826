#pragma once
#include "design/ColorScheme.h"
#include "vault/folders/PinnedNotesState.h"
#include "window/chrome/ShellTopRow.h"
#include "window/chrome/TitleBarMetrics.h"
#include "window/chrome/views/TabStripView.h"
#include "window/chrome/views/WindowDragCatcher.h"

#include <QList>
#include <functional>
#include <optional>

class QToolButton;

namespace tollvane {

class QuietPinStar;
class VaultBrowserModel;
class WindowNavigator;
class ShellDictateClusterButton;
class ShellIconButton;

// The row across the top of the main window: the room over the sidebar, the tab strip on the notes pages, then the
// action cluster (search, compose, dictate, record meeting, sidebar toggle), share and the star at the trailing
// edge. A press where no control is moves the window, as a title bar does. Clicks go out as signals; the window
// says what the row shows through apply(). Main thread.
class WindowTopRowView : public WindowDragCatcher {
    Q_OBJECT
public:
    // What the row shows; the window builds one from its page, its selection and the capture's state.
    struct State {
        TitleBarMetrics metrics;
        bool settings = false; // the settings page: no row
        bool sidebarCollapsed = false;
        bool showsStrip = false;
        bool share = false;
        std::optional<PinnedNotesState::MenuItem> star; // the selected note's, shown with share
        std::optional<MeetingCaptureState> meeting; // none: no meeting capture in this build
    };

    // The strip's chips act on `tabs` (activate, close, move, drop, new tab). `isDictating` is asked by the dictate
    // button whenever it draws.
    WindowTopRowView(ColorScheme scheme, WindowNavigator& tabs, std::function<bool()> isDictating,
        QWidget* parent = nullptr);

    void apply(const State& state);
    // The strip shows the tabs as they are now, titled and iconed from the library.
    void showTabs(const VaultBrowserModel& lib);

    QWidget* leadingChrome() const { return m_leadingChrome; }
    TabStripView* strip() const { return m_strip; }
    ShellDictateClusterButton* dictateButton() const { return m_dictate; }
    QToolButton* shareButton() const { return m_share; }
    QuietPinStar* star() const { return m_star; }
    QWidget* clusterControl(ShellTopRow::ClusterItem item) const;
    // The badge counting the tabs the strip has no room for; a click lists them.
    QToolButton* hiddenTabsBadge() const { return m_hiddenBadge; }

signals:
    void searchClicked();
    void composeClicked();
    void dictateClicked();
    void meetingClicked();
    void sidebarToggleClicked();
    void starClicked();

private:
    // The tab index behind a chip of the strip.
    int tabAt(int chip) const;
    void showHiddenTabs();

    ColorScheme m_scheme;
    WindowNavigator& m_tabs;
    QWidget* m_leadingChrome = nullptr;
    QWidget* m_stripSlot = nullptr;
    TabStripView* m_strip = nullptr;
    QWidget* m_cluster = nullptr;
    QList<QWidget*> m_clusterControls;
    ShellDictateClusterButton* m_dictate = nullptr;
    ShellIconButton* m_meeting = nullptr;
    ShellIconButton* m_panelToggle = nullptr;
    QToolButton* m_share = nullptr;
    QuietPinStar* m_star = nullptr;
    QToolButton* m_hiddenBadge = nullptr;
    const VaultBrowserModel* m_lib = nullptr; // the library the tabs were last titled from
    double m_stripWidth = 0;
    QList<int> m_shownTabs; // the tab index of each chip
};

} // namespace tollvane
