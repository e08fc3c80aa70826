#include "editor/inline/views/SlashMenuController.h"

#include "editor/inline/views/SlashMenuOverlayView.h"

#include <QTimer>

namespace tollvane {

SlashMenuController::SlashMenuController(SlashMenuHost& host, QObject* parent)
    : QObject(parent)
    , m_host(host)
{
}

SlashMenuController::~SlashMenuController()
{
    delete m_slashOverlay;
    delete m_noteLinkOverlay;
}

void SlashMenuController::handleSlashTyped(const QString& textBefore, qint64 caretBefore)
{
    if (m_noteLink || !SlashMenuModel::shouldTriggerOnSlash(textBefore, caretBefore))
        return;
    closeSlashMenu();
    m_slash = SlashMenuModel::OpenState {caretBefore, {}, 0};
    refreshSlash(true);
}

void SlashMenuController::handleNoteLinkBracketTyped(const QString& textBefore, qint64 caretBefore)
{
    if (m_slash || !NoteLinkAutocomplete::shouldTriggerOnSecondBracket(textBefore, caretBefore))
        return;
    closeNoteLink();
    m_noteLink = NoteLinkAutocomplete::OpenState {caretBefore - 1, {}, 0};
    refreshNoteLink(true);
}

void SlashMenuController::recompute()
{
    const QString text = m_host.text();
    const qint64 caret = m_host.caret();
    if (m_slash) {
        const auto next = SlashMenuModel::updatedOpenState(text, caret, *m_slash);
        if (!next || (SlashMenuSections::items(next->query).isEmpty() && next->query.contains(u' '))) {
            closeSlashMenu();
        } else if (!(*next == *m_slash)) {
            m_slash = next;
            refreshSlash(true);
        }
    }
    if (m_noteLink) {
        const auto next = NoteLinkAutocomplete::updatedOpenState(text, caret, *m_noteLink);
        if (!next) {
            closeNoteLink();
        } else if (!(*next == *m_noteLink)) {
            m_noteLink = next;
            refreshNoteLink(true);
        }
    }
}

bool SlashMenuController::moveHighlight(int delta)
{
    if (m_noteLink) {
        const int count = int(NoteLinkAutocomplete::matchingTitles(m_noteLink->query, m_host.vaultDocs(), 8).size());
        m_noteLink->highlightedIndex = std::clamp<qint64>(m_noteLink->highlightedIndex + delta, 0, std::max(0, count - 1));
        refreshNoteLink(false);
        return true;
    }
    if (m_slash) {
        const int count = int(SlashMenuSections::items(m_slash->query).size());
        m_slash->highlightedIndex = std::clamp<qint64>(m_slash->highlightedIndex + delta, 0, std::max(0, count - 1));
        refreshSlash(false);
        return true;
    }
    return false;
}

bool SlashMenuController::applyHighlighted()
{
    if (m_noteLink) {
        applyNoteLinkTitle(m_noteLink->highlightedIndex);
        return true;
    }
    if (m_slash) {
        applySlashRow(m_slash->highlightedIndex);
        return true;
    }
    return false;
}

bool SlashMenuController::applyHighlightedForTab()
{
    return applyHighlighted();
}

bool SlashMenuController::dismiss()
{
    if (closeNoteLink())
        return true;
    if (m_slash) {
        closeSlashMenu();
        return true;
    }
    return false;
}

void SlashMenuController::closeSlashMenu()
{
    m_slash.reset();
    m_slashSide.reset();
    m_slashMaxHeight.reset();
    if (m_slashOverlay)
        m_slashOverlay->deleteLater();
    m_slashOverlay = nullptr;
}

bool SlashMenuController::closeNoteLink()
{
    if (!m_noteLink)
        return false;
    m_noteLink.reset();
    m_noteLinkSide.reset();
    m_noteLinkMaxHeight.reset();
    if (m_noteLinkOverlay)
        m_noteLinkOverlay->deleteLater();
    m_noteLinkOverlay = nullptr;
    return true;
}

void SlashMenuController::refreshSlash(bool place)
{
    if (!m_slash)
        return;
    if (!m_slashOverlay) {
        m_slashOverlay = new SlashMenuOverlayView(m_host.overlayParent());
        m_slashOverlay->onSelect = [this](qint64 i) {
            if (!m_slash || i < 0 || i >= m_slashOverlay->flatItems().size())
                return;
            m_slash->highlightedIndex = i;
            applySlashRow(i);
        };
        m_slashOverlay->onHover = [this](qint64 i) {
            if (!m_slash || i < 0 || i >= m_slashOverlay->flatItems().size() || i == m_slash->highlightedIndex)
                return;
            m_slash->highlightedIndex = i;
            m_slashOverlay->setHighlightedIndex(i);
        };
    }
    if (!place) {
        m_slashOverlay->setHighlightedIndex(m_slash->highlightedIndex);
        return;
    }
    const auto sections = SlashMenuSections::sections(m_slash->query);
    m_slashOverlay->setContent(sections, m_slash->highlightedIndex, m_slash->query, std::nullopt);
    const QSizeF fitting = m_slashOverlay->sizeHint();
    const auto placed = MenuPlacement::place(m_host.characterRect(m_slash->triggerLocation),
        m_host.lineFragmentRect(m_slash->triggerLocation), fitting, m_host.visibleRect(), m_slashSide);
    m_slashSide = placed.side;
    m_slashMaxHeight = placed.maxHeight;
    if (placed.maxHeight)
        m_slashOverlay->setContent(sections, m_slash->highlightedIndex, m_slash->query, placed.maxHeight);
    m_slashOverlay->setGeometry(placed.frame.toRect());
    m_slashOverlay->show();
    m_slashOverlay->raise();
}

void SlashMenuController::refreshNoteLink(bool place)
{
    if (!m_noteLink)
        return;
    const QStringList titles = NoteLinkAutocomplete::matchingTitles(m_noteLink->query, m_host.vaultDocs(), 8);
    if (!m_noteLinkOverlay) {
        m_noteLinkOverlay = new NoteLinkOverlayView(m_host.overlayParent());
        m_noteLinkOverlay->onSelect = [this](qint64 i) {
            if (m_noteLink) {
                m_noteLink->highlightedIndex = i;
                applyNoteLinkTitle(i);
            }
        };
        m_noteLinkOverlay->onHover = [this](qint64 i) {
            if (m_noteLink && i != m_noteLink->highlightedIndex) {
                m_noteLink->highlightedIndex = i;
                refreshNoteLink(false);
            }
        };
    }
    m_noteLinkOverlay->setContent(titles, m_noteLink->highlightedIndex, m_noteLinkMaxHeight);
    if (!place)
        return;
    const auto placed = MenuPlacement::place(m_host.characterRect(m_noteLink->triggerLocation),
        m_host.lineFragmentRect(m_noteLink->triggerLocation), m_noteLinkOverlay->sizeHint(), m_host.visibleRect(),
        m_noteLinkSide);
    m_noteLinkSide = placed.side;
    if (placed.maxHeight != m_noteLinkMaxHeight) {
        m_noteLinkMaxHeight = placed.maxHeight;
        m_noteLinkOverlay->setContent(titles, m_noteLink->highlightedIndex, m_noteLinkMaxHeight);
    }
    m_noteLinkOverlay->setGeometry(placed.frame.toRect());
    m_noteLinkOverlay->show();
    m_noteLinkOverlay->raise();
}

void SlashMenuController::applySlashRow(qint64 index)
{
    if (!m_slash)
        return;
    const SlashMenuModel::OpenState open = *m_slash;
    const auto rows = SlashMenuSections::items(open.query);
    closeSlashMenu();
    if (index < 0 || index >= rows.size())
        return;
    const QString text = m_host.text();
    const auto outcome = SlashMenuActions::apply(text, open, rows[index], m_host.blockPlanners());
    if (outcome.follow == SlashMenuActions::Follow::pickImage) {
        m_host.beginImagePick(SlashMenuActions::triggerRange(open));
        return;
    }
    if (!outcome.splice)
        return;
    m_host.applyWholeDocumentReplacement(outcome.splice->newText, outcome.splice->newCaretLocation);
    if (outcome.follow == SlashMenuActions::Follow::openNoteLink) {
        m_noteLink = NoteLinkAutocomplete::OpenState {open.triggerLocation, {}, 0};
        refreshNoteLink(true);
    }
}

void SlashMenuController::applyNoteLinkTitle(qint64 index)
{
    if (!m_noteLink)
        return;
    const auto open = *m_noteLink;
    const QStringList titles = NoteLinkAutocomplete::matchingTitles(open.query, m_host.vaultDocs(), 8);
    closeNoteLink();
    if (index < 0 || index >= titles.size())
        return;
    const auto done = NoteLinkAutocomplete::applyCompletion(m_host.text(), open, titles[index]);
    m_host.applyWholeDocumentReplacement(done.newText, done.newCaretLocation);
}

} // namespace tollvane
