#pragma once
#include "design/ColorScheme.h"
#include "window/notechrome/NoteHeaderModel.h"
#include "window/notechrome/NoteTabs.h"
#include "window/notepage/views/NotePagePlace.h"
#include "window/notetools/NoteToolActions.h"

#include <QFont>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace tollvane {

class BacklinksFooterEntry;
class NoteBacklinkSource;
class NoteDraftPresenter;
class NoteDraftSession;
class NoteExportRunner;
class NoteFooterCaptionModel;
class VaultBrowserModel;
class NoteFooterCaptionView;
class NoteHeaderView;
class NotePageView;
class NoteRightPanelHost;
class NoteTitleHeaderView;
class ProjectMapSectionView;
class ReaderToolbarView;
class TagTokenField;
class TagsRegionView;

// The note page's frame: the header bar with the toolbar in its actions, then the note column (the title, the tags
// shown and the tags editor, the body in the reader or the editor, the project map and the footer with its
// backlinks entry) with the right-hand panel beside it. It lays the parts out and shows or hides them as a note
// can be shown. Once attached to the window's model and draft it draws the selected note in them, keeps which right
// panel is open, and carries out what stays on the page (edits, the toolbar's tools, tasks, statuses); what leaves
// the page (another note, a folder, a tab) goes out as signals. Main thread.
class NotePageHost : public QWidget {
    Q_OBJECT
public:
    // What the page draws from and acts on; all of it outlives the page's use of it.
    struct Context {
        VaultBrowserModel& lib;
        NoteDraftSession& session;
        NoteDraftPresenter& draft;
        NoteToolActions& tools;
        NoteExportRunner& exporter;
        NoteBacklinkSource& links;
        NoteFooterCaptionModel& footer;
        std::function<NoteTabs()> tabs; // the window's tabs: the page shows a note while a note's tab is in front
        std::function<std::optional<QString>()> vaultRoot;
        std::function<bool(const QList<QUrl>&)> importDrop; // Markdown files dropped on the editor
    };

    explicit NotePageHost(ColorScheme scheme, QWidget* parent = nullptr);
    ~NotePageHost() override;

    // The header, title, tags and right panel show for a note that can be shown (not damaged, not locked); the
    // footer for any note in front.
    void showChrome(bool chrome, bool showsNote);

    // Wires the parts' actions and starts redrawing on what changes the page (statuses, pop-outs, the graph, the
    // minute). Once.
    void attach(Context context);
    // A note's page drawn once into an image, in both layouts, and an editor beside it: the fonts their parts draw
    // with are loaded then, not between the first click on a note and its text. Kept, never shown, they hold those
    // fonts, which the font cache would otherwise drop a few seconds later. A page in a window draws its own once the
    // window is on screen.
    struct Sample {
        std::unique_ptr<NotePageHost> page;
        std::unique_ptr<QWidget> editor;
        QList<QFont> fonts; // of every part drawn, in either layout
    };
    // One part of it (0: the page in the reading layout, 1: in the editor layout, 2: the editor); whether a part
    // follows.
    static bool drawSample(Sample& sample, ColorScheme scheme, int step);
    const Sample& sample() const { return m_sample; }
    // Draws the selected note: the reader, the editor, the damaged or locked page, or the empty page.
    void refresh();
    void refreshFooter();
    // Another note was selected: the toolbar's feedback and the draft's edit state go, and a transcript panel closes.
    void resetForSelection();
    NoteRightPanel rightPanel() const { return m_rightPanel; }
    void closeRightPanel();
    // Opens the note in a window of its own. The open note's draft is saved first and the pop-out opens only once
    // that save has landed, so it reads the saved text; a refused save keeps the note here, with the refusal shown.
    void popOut(const QString& id);
    // Sets or removes a note's page icon, saving the open draft first when it is that note's.
    void applyPageIcon(const std::optional<QString>& icon, const QString& id);
    // Where the reader stands in the open note's editor, and putting it back on a page made anew.
    std::optional<NotePagePlace> place() const;
    void restorePlace(const NotePagePlace& place);

    NoteHeaderView* header() const { return m_header; }
    QWidget* toolbarHost() const { return m_toolbarHost; }
    ReaderToolbarView* toolbar() const { return m_toolbar; }
    QWidget* titleHost() const { return m_titleHost; }
    NoteTitleHeaderView* titleHeader() const { return m_titleHeader; }
    QWidget* tagsHost() const { return m_tagsHost; }
    TagsRegionView* tagsRegion() const { return m_tagsRegion; }
    QWidget* tagsEditorGroup() const { return m_tagsEditorGroup; }
    TagTokenField* tags() const { return m_tags; }
    NotePageView* page() const { return m_page; }
    ProjectMapSectionView* projectMap() const { return m_projectMap; }
    QWidget* footerHost() const { return m_footerHost; }
    NoteFooterCaptionView* footerCaption() const { return m_footerCaption; }
    BacklinksFooterEntry* backlinks() const { return m_backlinks; }
    QWidget* rightPanelHost() const { return m_rightPanelHost; }
    NoteRightPanelHost* panel() const { return m_panel; }

signals:
    void refreshing(); // a redraw begins
    void folderRequested(const QString& folder);
    void tagPageRequested(); // the browsing tags are set
    void noteSelectionRequested(const QString& path);
    // A backlink row: its note opens in the active tab.
    void backlinkOpened(const QString& noteID);
    void wikilinkOpened(const QString& target, bool newTab);
    void noteTrashed(const NoteToolActions::DeleteResult& result);
    void newNoteRequested();
    void openFromEmptyTabRequested();
    void closeTabRequested();
    void attachmentOpened(const QUrl& url);
    // Files dragged over the editor; none when the drag left.
    void editorFileDrag(const std::optional<QList<QUrl>>& urls);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void wireParts();
    void warmOnceShown();
    void drawSampleStep(int step);
    void refreshTools(const VaultDoc& doc);

    ColorScheme m_scheme;
    std::unique_ptr<Context> m_context;
    NoteRightPanel m_rightPanel = NoteRightPanel::none;
    QTimer* m_minuteTimer = nullptr;
    bool m_warmed = false;
    Sample m_sample;
    QPointer<QWidget> m_warmWatched;
    NoteHeaderView* m_header = nullptr;
    QWidget* m_toolbarHost = nullptr;
    ReaderToolbarView* m_toolbar = nullptr;
    QWidget* m_titleHost = nullptr;
    NoteTitleHeaderView* m_titleHeader = nullptr;
    QWidget* m_tagsHost = nullptr;
    TagsRegionView* m_tagsRegion = nullptr;
    QWidget* m_tagsEditorGroup = nullptr;
    TagTokenField* m_tags = nullptr;
    NotePageView* m_page = nullptr;
    ProjectMapSectionView* m_projectMap = nullptr;
    QWidget* m_footerHost = nullptr;
    NoteFooterCaptionView* m_footerCaption = nullptr;
    BacklinksFooterEntry* m_backlinks = nullptr;
    QWidget* m_rightPanelHost = nullptr;
    NoteRightPanelHost* m_panel = nullptr;
};

} // namespace tollvane
