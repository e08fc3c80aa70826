#include "editor/textview/EditorMenus.h"

#include "design/views/Toast.h"
#include "editor/inline/MenuPlacement.h"
#include "editor/text/LayoutManager.h"
#include "editor/text/TextStorage.h"
#include "editor/textview/MarkdownTextView.h"
#include "vault/notes/VaultWriter.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QScrollBar>
#include <QTimer>

namespace tollvane {

EditorMenuPlacement EditorMenuPlacement::place(
    const QRectF& anchor, const QSizeF& overlaySize, const QRectF& visible, std::optional<EditorMenuSide> side)
{
    using Side = SlashMenuModel::MenuSide;
    std::optional<Side> last;
    if (side)
        last = *side == EditorMenuSide::above ? Side::above : Side::below;
    // The caret line's rect serves as both the character and the line anchor.
    const auto placed = MenuPlacement::place(anchor, anchor, overlaySize, visible, last);
    EditorMenuPlacement out;
    out.side = placed.side == Side::above ? EditorMenuSide::above : EditorMenuSide::below;
    out.frame = placed.frame;
    out.maxHeight = placed.maxHeight;
    return out;
}

// --- the coordinator's typing menus

using Coordinator = MarkdownTextView::Coordinator;

void Coordinator::handleSlashTyped(const QString& textBefore, int caretBefore)
{
    if (!menuTools || m_noteLink.state || !menuTools->shouldTriggerOnSlash(textBefore, caretBefore))
        return;
    m_slash.state = EditorMenuOpenState {caretBefore, {}, 0};
    m_slash.side.reset();
    m_slash.maxHeight.reset();
    refreshSlashMenuOverlay();
}

void Coordinator::handleNoteLinkBracketTyped(const QString& textBefore, int caretBefore)
{
    if (!menuTools || m_slash.state || !menuTools->shouldTriggerOnSecondBracket(textBefore, caretBefore))
        return;
    m_noteLink.state = EditorMenuOpenState {caretBefore - 1, {}, 0};
    m_noteLink.side.reset();
    m_noteLink.maxHeight.reset();
    refreshNoteLinkOverlay();
}

void Coordinator::recomputeSlashMenuAfterEdit()
{
    if (!m_slash.state || !menuTools || !m_view)
        return;
    auto next = menuTools->updatedSlashState(m_view->string(), m_view->selectedRange().location, *m_slash.state);
    if (!next) {
        dismissOpenMenu();
        return;
    }
    // A query that matches nothing stays open while it is one word; a space ends it.
    if (menuTools->slashRowCount(next->query) == 0 && next->query.contains(u' ')) {
        dismissOpenMenu();
        return;
    }
    next->highlightedIndex = 0;
    if (next == m_slash.state)
        return;
    m_slash.state = next;
    refreshSlashMenuOverlay();
}

void Coordinator::recomputeNoteLinkAfterEdit()
{
    if (!m_noteLink.state || !menuTools || !m_view)
        return;
    auto next
        = menuTools->updatedNoteLinkState(m_view->string(), m_view->selectedRange().location, *m_noteLink.state);
    if (!next) {
        dismissNoteLinkAutocomplete();
        return;
    }
    next->highlightedIndex = 0;
    if (next == m_noteLink.state)
        return;
    m_noteLink.state = next;
    refreshNoteLinkOverlay();
}

QStringList Coordinator::noteLinkTitles() const
{
    if (!menuTools || !m_noteLink.state)
        return {};
    return menuTools->matchingTitles(m_noteLink.state->query, vaultDocs, 8);
}

int Coordinator::slashRowCount() const
{
    return menuTools && m_slash.state ? menuTools->slashRowCount(m_slash.state->query) : 0;
}

bool Coordinator::moveSlashMenuHighlight(int delta)
{
    const auto move = [&](MenuSlot& slot, int rows) {
        slot.state->highlightedIndex = rows == 0 ? 0 : std::clamp(slot.state->highlightedIndex + delta, 0, rows - 1);
        refreshOverlay(slot, true);
        return true;
    };
    if (m_noteLink.state)
        return move(m_noteLink, int(noteLinkTitles().size()));
    if (m_slash.state)
        return move(m_slash, slashRowCount());
    if (chromeMenus.moveTableChromeMenuHighlight && chromeMenus.moveTableChromeMenuHighlight(delta))
        return true;
    return chromeMenus.moveBlockChromeMenuHighlight && chromeMenus.moveBlockChromeMenuHighlight(delta);
}

void Coordinator::applyMenuResult(const QString& text, int caret)
{
    withStructuralUndoGroup([&] { applyWholeDocumentReplacement(text, caret); });
}

bool Coordinator::applySlashMenuHighlighted()
{
    if (m_noteLink.state)
        return applyNoteLinkHighlighted();
    if (m_slash.state && m_view && menuTools) {
        const EditorMenuOpenState open = *m_slash.state;
        if (open.highlightedIndex < 0 || open.highlightedIndex >= slashRowCount()) {
            closeSlashMenuOverlayOnly();
            return true;
        }
        const TextRange trigger(open.triggerLocation, 1 + int(open.query.size()));
        const auto effect = menuTools->applySlashRow(m_view->string(), trigger, open.query, open.highlightedIndex);
        closeSlashMenuOverlayOnly();
        if (!effect)
            return true;
        switch (effect->kind) {
        case SlashRowEffect::Kind::replace:
            applyMenuResult(effect->newText, effect->newCaretLocation);
            break;
        case SlashRowEffect::Kind::replaceThenLinkToNote:
            applyMenuResult(effect->newText, effect->newCaretLocation);
            m_noteLink.state = EditorMenuOpenState {open.triggerLocation, {}, 0};
            m_noteLink.side.reset();
            m_noteLink.maxHeight.reset();
            refreshNoteLinkOverlay();
            break;
        case SlashRowEffect::Kind::pickImage:
            beginImagePick(trigger);
            break;
        }
        return true;
    }
    if (chromeMenus.applyTableChromeMenuHighlighted && chromeMenus.applyTableChromeMenuHighlighted())
        return true;
    return chromeMenus.applyBlockChromeMenuHighlighted && chromeMenus.applyBlockChromeMenuHighlighted();
}

bool Coordinator::applySlashOrNoteLinkHighlightedForTab()
{
    if (!m_noteLink.state && !m_slash.state)
        return false; // Tab never applies a chrome menu
    return applySlashMenuHighlighted();
}

bool Coordinator::applyNoteLinkHighlighted()
{
    if (!m_noteLink.state || !m_view || !menuTools)
        return false;
    const QStringList titles = noteLinkTitles();
    const EditorMenuOpenState open = *m_noteLink.state;
    if (open.highlightedIndex < 0 || open.highlightedIndex >= titles.size()) {
        dismissNoteLinkAutocomplete();
        return true;
    }
    const auto [text, caret] = menuTools->applyCompletion(m_view->string(), open, titles[open.highlightedIndex]);
    dismissNoteLinkAutocomplete();
    applyMenuResult(text, caret);
    return true;
}

void Coordinator::handleSlashRowHovered(int row)
{
    // The enter Qt synthesises while an overlay shows or moves under a resting pointer is no hover.
    if (m_view && m_view->overlayHost().isUpdating())
        return;
    if (m_slash.state && row >= 0 && row < slashRowCount() && row != m_slash.state->highlightedIndex) {
        m_slash.state->highlightedIndex = row;
        refreshOverlay(m_slash, true);
    }
}

void Coordinator::handleNoteLinkRowHovered(int row)
{
    if (m_view && m_view->overlayHost().isUpdating())
        return;
    if (m_noteLink.state && row >= 0 && row < noteLinkTitles().size() && row != m_noteLink.state->highlightedIndex) {
        m_noteLink.state->highlightedIndex = row;
        refreshOverlay(m_noteLink, true);
    }
}

void Coordinator::closeMenu(MenuSlot& slot)
{
    slot.state.reset();
    if (slot.overlay && m_view)
        m_view->overlayHost().retire(slot.overlay);
    else if (slot.overlay)
        slot.overlay->deleteLater();
    slot.overlay.clear();
    slot.placementAttempt = 0;
    slot.side.reset();
    slot.maxHeight.reset();
    slot.viewFrame = {};
}

void Coordinator::closeSlashMenuOverlayOnly()
{
    closeMenu(m_slash);
}

bool Coordinator::dismissNoteLinkAutocomplete()
{
    if (!m_noteLink.state)
        return false;
    closeMenu(m_noteLink);
    return true;
}

bool Coordinator::dismissOpenMenu()
{
    if (dismissNoteLinkAutocomplete())
        return true;
    if (m_slash.state) {
        closeSlashMenuOverlayOnly();
        return true;
    }
    if (chromeMenus.dismissTableChromeMenu && chromeMenus.dismissTableChromeMenu())
        return true;
    return chromeMenus.dismissBlockChromeMenu && chromeMenus.dismissBlockChromeMenu();
}

EditorMenuTools::OverlayInputs Coordinator::overlayInputs(const MenuSlot& slot) const
{
    EditorMenuTools::OverlayInputs in;
    in.state = slot.state.value_or(EditorMenuOpenState {});
    in.maxHeight = slot.maxHeight;
    const bool slash = &slot == &m_slash;
    if (!slash)
        in.titles = noteLinkTitles();
    // The overlay lives inside the text view, which the coordinator outlives.
    auto* self = const_cast<Coordinator*>(this);
    if (slash) {
        in.onSelect = [self](int row) {
            if (self->m_slash.state && row >= 0 && row < self->slashRowCount()) {
                self->m_slash.state->highlightedIndex = row;
                self->applySlashMenuHighlighted();
            }
        };
        in.onHover = [self](int row) { self->handleSlashRowHovered(row); };
    } else {
        in.onSelect = [self](int row) {
            if (self->m_noteLink.state && row >= 0 && row < self->noteLinkTitles().size()) {
                self->m_noteLink.state->highlightedIndex = row;
                self->applyNoteLinkHighlighted();
            }
        };
        in.onHover = [self](int row) { self->handleNoteLinkRowHovered(row); };
    }
    return in;
}

void Coordinator::refreshOverlay(MenuSlot& slot, bool highlightOnly)
{
    if (!m_view || !slot.state || !menuTools)
        return;
    EditorOverlayHost& host = m_view->overlayHost();
    const EditorOverlayHost::Update updating(host);
    if (highlightOnly && slot.overlay) {
        menuTools->setOverlayInputs(slot.overlay, overlayInputs(slot));
        return;
    }
    if (!slot.overlay) {
        QWidget* parent = m_view->viewport();
        slot.overlay = &slot == &m_slash ? menuTools->makeSlashOverlay(parent) : menuTools->makeNoteLinkOverlay(parent);
        if (!slot.overlay)
            return;
        host.adopt(slot.overlay);
    }
    // The full refresh measures the content without a height limit.
    slot.maxHeight.reset();
    menuTools->setOverlayInputs(slot.overlay, overlayInputs(slot));
    positionOverlay(slot);
    // Without an anchor yet the menu still shows; it moves to its place once laid out.
    if (slot.overlay && !slot.overlay->isVisible())
        host.show(slot.overlay);
}

void Coordinator::refreshSlashMenuOverlay()
{
    refreshOverlay(m_slash, false);
}

void Coordinator::refreshNoteLinkOverlay()
{
    refreshOverlay(m_noteLink, false);
}

std::optional<QRectF> Coordinator::caretLineRect(int triggerLocation) const
{
    if (!m_view)
        return std::nullopt;
    LayoutManager& layout = m_view->layoutManager();
    const int length = m_view->textStorage().length();
    const TextRange character = TextRange(triggerLocation, 1).clamped(length);
    if (character.isEmpty())
        return std::nullopt;
    const TextRange glyphs = layout.glyphRangeForCharacterRange(character);
    if (glyphs.isEmpty())
        return std::nullopt;
    const QRectF bounds = layout.boundingRectForGlyphRange(glyphs);
    const QRectF line = layout.lineFragmentRectForGlyphAtIndex(glyphs.location);
    const QPointF origin = m_view->textContainerOrigin();
    return QRectF(bounds.x() + origin.x(), line.y() + origin.y(), bounds.width(), line.height());
}

QRectF Coordinator::visibleViewRect() const
{
    return m_view ? m_view->visibleRect() : QRectF();
}

void Coordinator::positionOverlay(MenuSlot& slot)
{
    if (!m_view || !slot.overlay || !slot.state)
        return;
    const EditorOverlayHost::Update updating(m_view->overlayHost());
    const auto anchor = caretLineRect(slot.state->triggerLocation);
    if (!anchor)
        return;
    slot.overlay->adjustSize();
    QSize size = slot.overlay->sizeHint();
    if (size.width() <= 1 || size.height() <= 1)
        size = slot.overlay->size();
    if (size.width() <= 1 || size.height() <= 1) {
        // Not laid out yet: try again on a later turn, five times at most.
        if (slot.placementAttempt > 4)
            return;
        ++slot.placementAttempt;
        QPointer<QWidget> overlay = slot.overlay;
        const int trigger = slot.state->triggerLocation;
        QPointer<DropAwareTextView> view = m_view;
        QTimer::singleShot(0, m_view, [this, &slot, overlay, trigger, view] {
            if (view && overlay && slot.overlay == overlay && slot.state && slot.state->triggerLocation == trigger)
                positionOverlay(slot);
        });
        return;
    }
    slot.placementAttempt = 0;
    const auto placed = EditorMenuPlacement::place(*anchor, QSizeF(size), visibleViewRect(), slot.side);
    slot.side = placed.side;
    QRectF frame = placed.frame;
    if (placed.maxHeight) {
        slot.maxHeight = placed.maxHeight;
        menuTools->setOverlayInputs(slot.overlay, overlayInputs(slot));
        // A scrolling list is wider by its scroll bar; it still ends inside the visible area.
        slot.overlay->adjustSize();
        const QRectF visible = visibleViewRect();
        frame.setWidth(std::max(frame.width(), double(slot.overlay->sizeHint().width())));
        frame.moveLeft(std::min(anchor->left(), std::max(visible.left(), visible.right() - frame.width())));
    } else {
        slot.maxHeight.reset();
    }
    slot.viewFrame = frame;
    moveOverlaysWithText();
}

void Coordinator::moveOverlaysWithText()
{
    if (!m_view)
        return;
    for (MenuSlot* slot : {&m_slash, &m_noteLink})
        if (slot->overlay && !slot->viewFrame.isNull())
            m_view->overlayHost().place(
                slot->overlay, QRectF(m_view->widgetPoint(slot->viewFrame.topLeft()), slot->viewFrame.size()).toRect());
}

void Coordinator::repositionSlashMenuOnScroll()
{
    moveOverlaysWithText();
    if (!m_slash.state || !m_slash.overlay)
        return;
    const QRectF visible = visibleViewRect();
    const auto line = caretLineRect(m_slash.state->triggerLocation);
    if (!line || (line->bottom() > visible.top() && line->top() < visible.bottom()))
        positionOverlay(m_slash);
    else
        dismissOpenMenu(); // the trigger's line scrolled out of view
}

void Coordinator::beginImagePick(TextRange triggerRange)
{
    if (!m_view || vaultRoot.isEmpty() || !menuTools)
        return;
    const auto path = imageOpenPanelPresenter ? imageOpenPanelPresenter() : std::nullopt;
    if (!path)
        return; // cancelled: the typed slash and query stay
    const auto fail = [&] {
        if (showToast)
            showToast({ToastStyle::warning, QStringLiteral("Couldn't add the image.")});
    };
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return fail();
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return fail();
    const auto name = VaultWriter::writeAttachment(bytes, QFileInfo(*path).fileName(), vaultRoot);
    if (!name)
        return fail();
    const auto result = menuTools->applyImageEmbed(m_view->string(), triggerRange, *name);
    if (!result)
        return fail();
    applyMenuResult(result->first, result->second);
}

std::optional<QString> presentImageOpenPanel(QWidget* parent)
{
    const QString path = QFileDialog::getOpenFileName(parent, QString(), QString(),
        QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.webp *.heic *.tif *.tiff *.bmp)"));
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

} // namespace tollvane
