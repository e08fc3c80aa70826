#pragma once
#include <QSet>
#include "design/ColorScheme.h"
#include "window/composer/NewNoteComposerSession.h"
#include "window/mainmodel/WindowRouting.h"

#include <QList>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QStackedWidget;

namespace tollvane {

class AutoSaveNoticeStackView;
class NewNoteComposerPage;
class NoteBacklinkSource;
class NoteDraftPresenter;
class NoteDraftSession;
class NoteDropHandler;
class NoteExportRunner;
class NoteFooterCaptionModel;
class NotePageHost;
class NoteToolActions;
class NotesListPage;
class NotesListRowMemo;
class PageRegistry;
class PageStackHost;
class PhoneNotesPage;
class RecoveryOfferBar;
class TagBrowserPage;
class VaultBrowserModel;
class WindowNav;
class WindowNavigator;
class WindowNoticeLabel;

// The column under the top row: the window's notice, the refused-save cards and the kept-draft offer above the page
// stack. It builds the window's own pages (the empty states, the notes list, the note page, the composer, the tag
// and phone pages), registers them as a feature's pages are registered, and carries out what they ask of the tabs
// and the navigation itself; the page shown is the window's to decide. Main thread.
class WindowMainColumn : public QWidget {
    Q_OBJECT
public:
    // What the pages draw from and act on; all of it outlives the column.
    struct Context {
        VaultBrowserModel& lib;
        WindowNav& windowNav;
        WindowNavigator& nav;
        NoteDraftSession& session;
        NoteDraftPresenter& draft;
        NoteToolActions& tools;
        NoteExportRunner& exporter;
        NoteBacklinkSource& links;
        NoteFooterCaptionModel& footer;
        NoteDropHandler& drops;
        PageRegistry& pages;
        std::function<std::optional<QString>()> vaultRoot;
        std::function<bool(const QList<QUrl>&)> importDrop; // Markdown files dropped on the editor
        std::shared_ptr<NotesListRowMemo> listRows = nullptr; // the rows of the list this column's replaces
    };

    // The column sits in `browser`, whose dialogs the pages' questions use.
    WindowMainColumn(ColorScheme scheme, Context context, QWidget* browser);
    ~WindowMainColumn() override;

    // Brings the page of `route` to the front.
    void showPage(MainContent::Kind route);
    QWidget* currentPage() const;
    // With the top row gone, the settings page keeps a little room above it.
    void setSettingsRoom(bool settings);
    void openNewNotePage(const std::optional<NewNoteDestination>& presetDestination = std::nullopt,
        const std::optional<QString>& presetTitle = std::nullopt);
    // The list tab in front with its search field revealed and focused.
    void revealListSearch();

    WindowNoticeLabel* notice() const { return m_notice; }
    AutoSaveNoticeStackView* noticeStack() const { return m_noticeStack; }
    RecoveryOfferBar* recoveryBar() const { return m_recoveryBar; }
    NotesListPage* notesList() const { return m_notesList.get(); }
    NotePageHost* notePage() const { return m_notePage; }
    NewNoteComposerPage* composerPage() const { return m_composerPage; }
    TagBrowserPage* tagPage() const { return m_tagPage; }
    PhoneNotesPage* phonePage() const { return m_phonePage; }
    QLineEdit* listSearchField() const { return m_listSearch; }
    // The vault paths (no extension) the phone's inbox filed, from the ingest ledger: the list marks those
    // meetings as the phone's. A change rebuilds the list.
    void setLedgerVaultPaths(const QSet<QString>& paths);
    // The gone vault's page names the folder the notes were in.
    void setGoneVaultRoot(const QString& root);

signals:
    // The tabs or the page changed where the window does not hear it: it decides its content again.
    void contentChanged();
    // The empty vault's action.
    void startDictationRequested();
    // A subfolder row of a folder page took a dropped folder.
    void folderMoveRequested(const QString& source, const QString& target);
    void noteMoveRefused(const QString& message);

private:
    void buildNotesList();
    void buildNotePage();
    void buildComposer();
    void registerPages();
    QWidget* buildListSearchField();
    void openAttachment(const QUrl& url);

    ColorScheme m_scheme;
    Context m_c;
    QWidget* m_browser;
    NewNoteComposerSession m_composer;
    WindowNoticeLabel* m_notice = nullptr;
    AutoSaveNoticeStackView* m_noticeStack = nullptr;
    RecoveryOfferBar* m_recoveryBar = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_emptyNoVault = nullptr;
    QWidget* m_emptyVault = nullptr;
    class EmptyStatePage* m_vaultGone = nullptr;
    std::unique_ptr<NotesListPage> m_notesList;
    NotePageHost* m_notePage = nullptr;
    NewNoteComposerPage* m_composerPage = nullptr;
    TagBrowserPage* m_tagPage = nullptr;
    PhoneNotesPage* m_phonePage = nullptr;
    QLineEdit* m_listSearch = nullptr;
    QSet<QString> m_ledgerVaultPaths;
    std::unique_ptr<PageStackHost> m_pageStack; // its widgets go before the registry's pages
};

} // namespace tollvane
