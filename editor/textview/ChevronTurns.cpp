#include "editor/textview/ChevronTurns.h"

#include "editor/blocks/Toggles.h"
#include "editor/markdown/ChevronPaint.h"
#include "editor/markdown/MarkdownGlyphLayoutManager.h"
#include "editor/textview/DropAwareTextView.h"
#include "markdown/MarkdownText.h"

namespace tollvane {

ChevronTurns::ChevronTurns(DropAwareTextView& view)
    : m_view(view)
{
}

ChevronTurns::~ChevronTurns() = default;

ChevronAnimator& ChevronTurns::animator()
{
    if (!m_animator) {
        m_animator = std::make_unique<ChevronAnimator>();
        // Qt offers no reduced-motion setting to read, so the chevrons always turn.
        m_animator->reduceMotion = false;
        // The animator lives and dies with this object, so the tick may hold it plainly.
        m_animator->onTick = [this] { redrawTurning(); };
        attachToLayout();
    }
    return *m_animator;
}

void ChevronTurns::attachToLayout()
{
    if (m_animator)
        if (auto* glyphs = dynamic_cast<MarkdownGlyphLayoutManager*>(&m_view.layoutManager()))
            glyphs->setChevronAnimator(m_animator.get());
}

void ChevronTurns::startAll(bool opening)
{
    ChevronAnimator& turning = animator();
    const QString text = m_view.string();
    for (const auto& toggle : ToggleBlock::editorToggles(MarkdownText::splitLines(text)))
        turning.start(toggle.ordinal, opening);
}

void ChevronTurns::redrawTurning()
{
    auto* glyphs = dynamic_cast<MarkdownGlyphLayoutManager*>(&m_view.layoutManager());
    if (!glyphs || !m_animator)
        return;
    // The animator drops a finished rotation before it ticks, so the chevrons that turned on the last tick are
    // redrawn once more: at rest, not stuck at their last frame.
    QSet<int> turning;
    for (const auto& [ordinal, animation] : m_animator->animations)
        turning.insert(ordinal);
    const QSet<int> redraw = turning + m_turning;
    m_turning = turning;
    const QPointF origin = m_view.textContainerOrigin();
    for (const auto& chevron : glyphs->toggleChevrons())
        if (redraw.contains(chevron.ordinal))
            if (const auto rect = ChevronPaint::chevronRect(*glyphs, chevron))
                m_view.setNeedsDisplay(rect->adjusted(-2, -2, 2, 2).translated(origin));
}

} // namespace tollvane
