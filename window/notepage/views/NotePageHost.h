#pragma once
#include "design/ColorScheme.h"

#include <QWidget>

namespace tollvane {

class BacklinksFooterEntry;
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
// can be shown; what they show and what their actions do the window gives them. Main thread.
class NotePageHost : public QWidget {
    Q_OBJECT
public:
    explicit NotePageHost(ColorScheme scheme, QWidget* parent = nullptr);

    // The header, title, tags and right panel show for a note that can be shown (not damaged, not locked); the
    // footer for any note in front.
    void showChrome(bool chrome, bool showsNote);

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

private:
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
