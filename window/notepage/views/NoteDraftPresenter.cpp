#include "window/notepage/views/NoteDraftPresenter.h"

#include "editor/textview/MarkdownTextView.h"
#include "services/Prefs.h"
#include "vault/VaultLocation.h"
#include "vault/browser/VaultBrowserModel.h"
#include "vault/notes/AttachmentPlan.h"
#include "vault/notes/NoteEditWrite.h"
#include "window/composer/NotePageChrome.h"
#include "window/notechrome/views/NoteChromeViews.h"
#include "window/notepage/NoteDraftSession.h"
#include "window/notepage/views/NoteFindController.h"
#include "window/notepage/views/NotePageViews.h"
#include "window/notetools/views/NoteRightPanelHost.h"

#include <QTimer>
#include <QWidget>

namespace tollvane {

NoteDraftPresenter::NoteDraftPresenter(VaultBrowserModel& lib, NoteDraftSession& session,
    NoteFooterCaptionModel& footer, NotePageClock& clock, std::function<bool()> showsNotePage, QWidget* window)
    : m_lib(lib)
    , m_session(session)
    , m_footer(footer)
    , m_showsNotePage(std::move(showsNotePage))
    , m_window(window)
{
    m_find = std::make_unique<NoteFindController>(clock,
        NoteFindController::Hooks {[this] { return isEditorLayout(); }, [this] { return m_session.draft().text; },
            [this] { return readerFindBlocks(); }, [this] { refreshFind(); },
            [this] {
                if (m_parts.page)
                    m_parts.page->findBar()->focusField();
            }});
    // A draft replaced from outside (a restored recovery, a reconciled checkbox) is shown without counting as an edit.
    connect(&m_session, &NoteDraftSession::draftReplaced, this, [this](const QString& text) {
        m_seeding = true;
        m_parts.page->replaceDraft(text);
        m_seeding = false;
    });
}

NoteDraftPresenter::~NoteDraftPresenter() = default;

void NoteDraftPresenter::setParts(Parts parts)
{
    m_parts = parts;
    NoteFindBarView* bar = m_parts.page->findBar();
    bar->onTyped = [this](const QString& q) { m_find->typed(q); };
    bar->onAdvance = [this] { m_find->advance(); };
    bar->onRetreat = [this] { m_find->retreat(); };
    bar->onClose = [this] { closeFind(); };
}

bool NoteDraftPresenter::mainWindowEditable() const
{
    return m_session.mainWindowEditable();
}

bool NoteDraftPresenter::isEditorLayout() const
{
    return m_session.draft().seeded || !mainWindowEditable();
}

QString NoteDraftPresenter::openDocRawText(const VaultDoc& doc) const
{
    const NoteBody& body = m_lib.noteBody();
    if (!body.origin || NoteSaveGuard::decideOrigin(body.origin, doc.path) != NoteSaveGuard::OriginDecision::allowed)
        return QString();
    return body.raw;
}

MarkdownTextView* NoteDraftPresenter::noteEditor() const
{
    return m_parts.page ? m_parts.page->editor() : nullptr;
}

void NoteDraftPresenter::edited(const QString& text)
{
    if (m_seeding || !m_session.edited(text))
        return;
    m_footer.scheduleRecount([this] { return m_session.draft().text; }, [this] { emit footerChanged(); });
    m_find->draftEdited();
}

void NoteDraftPresenter::resetForSelection()
{
    m_session.reset();
    m_seeding = true;
    m_parts.page->clear();
    m_seeding = false;
}

void NoteDraftPresenter::seedIfNeeded()
{
    const auto seeding = m_session.seed();
    if (!seeding.seeded)
        return;
    m_parts.tags->setTags(m_session.draft().editTags);
    m_footer.recountNow(m_session.draft().text);
    emit pageChanged();
    if (seeding.retry)
        m_session.scheduleSave();
    if (m_focusEditorOnSeed) {
        m_focusEditorOnSeed = false;
        if (m_window)
            m_window->window()->activateWindow();
        // The editor comes in once its skeleton is on screen, which a large vault can put off past any fixed wait.
        if (m_parts.page)
            m_parts.page->focusEditorWhenShown(NotePageView::Caret::atEnd);
    }
}

void NoteDraftPresenter::focusEditorOnSeed()
{
    m_focusEditorOnSeed = true;
    if (m_parts.page)
        m_parts.page->holdKeysForEditor();
}

void NoteDraftPresenter::enterEditMode()
{
    const auto doc = m_lib.selected();
    if (!doc || !mainWindowEditable())
        return;
    seedIfNeeded();
    if (m_session.draft().seeded)
        emit keepPreviewRequested();
}

void NoteDraftPresenter::setEditTitle(const QString& title)
{
    m_session.setEditTitle(title);
}

void NoteDraftPresenter::setEditTags(const QStringList& tags)
{
    if (!m_session.draft().seeded || m_session.draft().editTags == tags)
        return;
    m_session.setEditTags(tags);
    emit footerChanged();
}

void NoteDraftPresenter::bodyChanged()
{
    if (m_session.bodyChanged())
        m_footer.recountNow(m_session.draft().text);
    seedIfNeeded();
    m_find->bodyChanged();
}

void NoteDraftPresenter::openFind()
{
    if (m_showsNotePage && m_showsNotePage())
        m_find->open();
}

void NoteDraftPresenter::closeFind()
{
    m_find->close();
}

void NoteDraftPresenter::layoutShown(bool editorLayout)
{
    if (m_lastEditorLayout && *m_lastEditorLayout != editorLayout)
        m_find->layoutChanged();
    m_lastEditorLayout = editorLayout;
}

bool NoteDraftPresenter::isMeetingNote() const
{
    const auto doc = m_lib.selected();
    const QString folder = doc ? doc->folder : QString();
    const QString top = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts).value(0);
    return top.compare(QLatin1String("meetings"), Qt::CaseInsensitive) == 0;
}

QList<QString> NoteDraftPresenter::readerFindBlocks()
{
    return m_findBlocks.blocks(m_lib.noteBody().text, isMeetingNote());
}

void NoteDraftPresenter::refreshFind()
{
    NoteFindBarView* bar = m_parts.page->findBar();
    bar->setVisible(m_find->shown());
    const auto [current, count] = m_find->counter();
    bar->setState(m_find->query(), current, count);
    m_parts.panel->setFindQuery(m_find->shown() ? m_find->query() : QString());
    m_parts.page->setFindHighlight(m_find->editorHighlight());
    m_parts.page->setFoldExpand(m_find->foldExpand());
    if (!isEditorLayout()) {
        m_parts.page->showReader(m_lib.selectedID(), m_lib.noteBody().text, m_find->model(), VaultLocation::root());
        const NoteFindSeek seek = m_find->model().seek();
        if (seek.match && !(seek == m_lastSeek))
            QTimer::singleShot(0, this, [this, block = seek.match->blockIndex] {
                m_parts.page->scrollReaderTo(block, ReaderScroll::Alignment::centre);
            });
        m_lastSeek = seek;
    }
}

NoteDraftPort NoteDraftPresenter::port()
{
    NoteDraftPort p;
    p.writeDecision = [this] { return m_session.writeDecision(); };
    p.cancelPendingSave = [this] { m_session.cancelPendingSave(); };
    p.saveDraft = [this](std::function<void(NoteSaveResultPolicy::Presentation)> then) {
        m_session.save(NoteDraftSession::SaveKind::leaving, std::move(then));
    };
    p.dropDraft = [this] {
        m_session.cancelPendingSave();
        m_session.draft().seeded = false;
    };
    return p;
}

NoteDropHandler::Host NoteDraftPresenter::dropHost()
{
    NoteDropHandler::Host host;
    host.draftHoldsNote = [this](const QString& p) { return m_session.draft().seeded && m_lib.selectedID() == p; };
    host.appendToDraft = [this](const QStringList& names, const std::optional<QString>& diskBody) {
        m_session.replace(AttachmentEmbed::appendedBody(m_session.draft().text, names));
        if (diskBody)
            m_session.setLastSeenBody(*diskBody);
    };
    host.reload = [this] { m_lib.reload(); };
    return host;
}

} // namespace tollvane
