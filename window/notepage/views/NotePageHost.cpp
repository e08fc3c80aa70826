#include "window/notepage/views/NotePageHost.h"

#include "design/Pal.h"
#include "design/QuietPal.h"
#include "window/composer/views/NoteFooterCaptionView.h"
#include "window/composer/views/NoteTitleHeaderView.h"
#include "window/notechrome/LibraryCopy.h"
#include "window/notechrome/NoteColumnGeometry.h"
#include "window/notechrome/views/NoteChromeViews.h"
#include "window/notechrome/views/NoteHeaderView.h"
#include "window/notepage/views/NotePageViews.h"
#include "window/notetools/views/BacklinksFooterEntry.h"
#include "window/notetools/views/NoteRightPanelHost.h"
#include "window/notetools/views/ProjectMapSectionView.h"
#include "window/notetools/views/ReaderToolbarView.h"
#include "window/notetools/views/TagsRegionView.h"
#include "window/sidebar/views/LibrarySymbols.h"

#include <QBoxLayout>
#include <QLabel>

namespace tollvane {

NotePageHost::NotePageHost(ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("notePage"));
    setAutoFillBackground(true);
    // Fields, lists and scroll bars of the note page draw with the appearance's tokens.
    QPalette pp = quietWidgetPalette(scheme);
    pp.setColor(QPalette::Window, Pal(scheme).paper);
    setPalette(pp);
    auto* pageColumn = new QVBoxLayout(this);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->setSpacing(0);
    m_header = new NoteHeaderView(this);
    m_header->setScheme(scheme);
    m_toolbarHost = new QWidget;
    m_toolbarHost->setObjectName(QStringLiteral("noteToolbarHost"));
    auto* toolbarRow = new QHBoxLayout(m_toolbarHost);
    toolbarRow->setContentsMargins(0, 0, 0, 0);
    toolbarRow->setSpacing(2);
    m_header->setActions(m_toolbarHost);
    m_toolbar = new ReaderToolbarView(m_toolbarHost);
    m_toolbar->setScheme(scheme);
    toolbarRow->addWidget(m_toolbar);
    pageColumn->addWidget(m_header);

    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    pageColumn->addLayout(body, 1);
    auto* noteColumn = new QWidget(this);
    noteColumn->setMaximumWidth(NoteColumnGeometry::maxWidth + 2 * NoteColumnGeometry::sidePadding);
    auto* nc = new QVBoxLayout(noteColumn);
    nc->setContentsMargins(NoteColumnGeometry::padding());
    nc->setSpacing(12);
    const auto host = [&](const char* name) {
        auto* w = new QWidget(noteColumn);
        w->setObjectName(QString::fromLatin1(name));
        auto* l = new QVBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        nc->addWidget(w);
        return w;
    };
    m_titleHost = host("noteTitleHost");
    m_titleHeader = new NoteTitleHeaderView(scheme, m_titleHost);
    m_titleHost->layout()->addWidget(m_titleHeader);
    m_tagsHost = host("noteTagsHost");
    m_tagsRegion = new TagsRegionView(m_tagsHost);
    m_tagsRegion->setScheme(scheme);
    m_tagsHost->layout()->addWidget(m_tagsRegion);
    // The edit properties row: the tag symbol and the tags editor, with the group's hover help.
    m_tagsEditorGroup = new QWidget(m_tagsHost);
    m_tagsEditorGroup->setObjectName(QStringLiteral("noteTagsEditorGroup"));
    m_tagsEditorGroup->setToolTip(LibraryCopy::text("library.edit.tags_label", "Tags"));
    auto* tagRow = new QHBoxLayout(m_tagsEditorGroup);
    tagRow->setContentsMargins(0, 0, 0, 0);
    tagRow->setSpacing(6);
    tagRow->addWidget(LibrarySymbols::view(QStringLiteral("tag"), 11, Pal(scheme).soft), 0, Qt::AlignTop);
    m_tags = new TagTokenField(m_tagsEditorGroup);
    m_tags->setScheme(scheme);
    tagRow->addWidget(m_tags, 1);
    m_tagsHost->layout()->addWidget(m_tagsEditorGroup);
    m_page = new NotePageView(scheme, noteColumn);
    nc->addWidget(m_page, 1);
    m_projectMap = new ProjectMapSectionView(noteColumn);
    m_projectMap->setScheme(scheme);
    m_projectMap->hide();
    nc->addWidget(m_projectMap);
    m_footerHost = host("noteFooterHost");
    m_footerCaption = new NoteFooterCaptionView(scheme, m_footerHost);
    m_footerHost->layout()->addWidget(m_footerCaption);
    // The backlinks item is the entry with its popover, in the caption's row.
    m_backlinks = new BacklinksFooterEntry(m_footerCaption);
    m_backlinks->setScheme(scheme);
    if (auto* row = qobject_cast<QBoxLayout*>(m_footerCaption->layout())) {
        const int at = row->indexOf(m_footerCaption->backlinksLabel());
        m_footerCaption->backlinksLabel()->hide();
        row->insertWidget(at + 1, m_backlinks);
    }
    body->addWidget(noteColumn, 1);

    m_rightPanelHost = new QWidget(this);
    m_rightPanelHost->setObjectName(QStringLiteral("noteRightPanelHost"));
    auto* panel = new QHBoxLayout(m_rightPanelHost);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(0);
    m_panel = new NoteRightPanelHost(m_rightPanelHost);
    m_panel->setScheme(scheme);
    panel->addWidget(m_panel);
    body->addWidget(m_rightPanelHost);
}

void NotePageHost::showChrome(bool chrome, bool showsNote)
{
    m_header->setVisible(chrome);
    m_titleHost->setVisible(chrome);
    m_tagsHost->setVisible(chrome);
    m_rightPanelHost->setVisible(chrome);
    // The footer counts the note's words, links and properties: a locked or damaged note was read as empty, and
    // "0 words" under it misstated a note that is only unreadable.
    m_footerHost->setVisible(chrome && showsNote);
}

} // namespace tollvane
