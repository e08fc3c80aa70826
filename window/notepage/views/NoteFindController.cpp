#include "window/notepage/views/NoteFindController.h"
#include "editor/blocks/Folds.h"
#include "editor/textview/EditorPlanners.h"

namespace tollvane {

NoteFindController::NoteFindController(NotePageClock& clock, Hooks hooks)
    : m_queryWait(clock, debounceMs)
    , m_editWait(clock, debounceMs)
    , m_hooks(std::move(hooks))
{
}

std::pair<int, int> NoteFindController::counter() const
{
    const auto current = m_model.currentIndex();
    return {current ? int(*current) + 1 : 0, int(m_model.matches().size())};
}

EditorFindHighlight NoteFindController::editorHighlight() const
{
    if (!m_shown || !m_hooks.editorLayout())
        return EditorFindHighlight::none();
    EditorFindHighlight h;
    h.ranges = m_editorRanges;
    if (const auto current = m_model.currentIndex())
        h.currentIndex = int(*current);
    h.revealToken = m_revealToken;
    return h;
}

QList<QString> NoteFindController::sourceBlocks() const
{
    if (m_hooks.editorLayout())
        return EditorFindCore::blocks(m_hooks.draftText());
    return m_hooks.readerBlocks();
}

void NoteFindController::search(const QString& query)
{
    ++m_passes;
    m_model = NoteFindModel(sourceBlocks(), query);
}

void NoteFindController::open()
{
    if (!m_shown) {
        m_shown = true;
        search(m_query); // a query left from before is searched at once
        refreshEditorRanges();
    }
    ++m_revealToken;
    refreshFoldExpand();
    ++m_focusToken;
    changed();
    if (m_hooks.focusField)
        m_hooks.focusField();
}

void NoteFindController::close()
{
    m_queryWait.cancel();
    m_editWait.cancel();
    m_shown = false;
    m_query.clear();
    m_model = NoteFindModel();
    m_editorRanges.clear();
    m_editorSourceText.clear();
    changed();
}

void NoteFindController::typed(const QString& query)
{
    m_query = query;
    m_queryWait.cancel();
    if (m_model.query() == m_query)
        return;
    const auto run = [this] {
        search(m_query);
        refreshEditorRanges();
        ++m_revealToken;
        refreshFoldExpand();
        changed();
    };
    if (m_query.trimmed().isEmpty())
        run(); // clearing applies at once
    else
        m_queryWait.restart(run);
}

void NoteFindController::advance()
{
    m_model = m_model.advanced();
    ++m_revealToken;
    refreshFoldExpand();
    changed();
}

void NoteFindController::retreat()
{
    m_model = m_model.retreated();
    ++m_revealToken;
    refreshFoldExpand();
    changed();
}

void NoteFindController::setPendingSeed(const std::optional<QString>& seed)
{
    if (seed && !seed->trimmed().isEmpty()) {
        m_pendingSeed = seed;
        return;
    }
    m_pendingSeed.reset();
    close();
}

void NoteFindController::refine(const QString& query)
{
    if (normalizedSearchText(query).isEmpty())
        return;
    m_pendingSeed.reset();
    m_query = query;
    m_queryWait.cancel();
    search(query);
    m_shown = true;
    refreshEditorRanges();
    ++m_revealToken;
    refreshFoldExpand();
    changed();
}

void NoteFindController::bodyChanged()
{
    if (!ReaderFindWork::isNeeded(m_pendingSeed, m_query))
        return;
    if (m_pendingSeed) {
        const QString seed = *m_pendingSeed;
        m_pendingSeed.reset();
        m_query = seed;
        search(seed);
        m_shown = true;
        refreshEditorRanges();
        changed();
        return;
    }
    if (m_shown) {
        search(m_model.query());
        refreshEditorRanges();
        changed();
    }
}

void NoteFindController::layoutChanged()
{
    if (!m_shown)
        return;
    search(m_model.query());
    refreshEditorRanges();
    ++m_revealToken;
    refreshFoldExpand();
    changed();
}

void NoteFindController::draftEdited()
{
    if (!m_shown || !m_hooks.editorLayout())
        return;
    if (m_hooks.draftText() == m_editorSourceText)
        return;
    m_editWait.restart([this] {
        if (!m_shown || !m_hooks.editorLayout())
            return;
        search(m_model.query());
        refreshEditorRanges(); // the view stays where the user types
        changed();
    });
}

void NoteFindController::refreshEditorRanges()
{
    if (!m_hooks.editorLayout()) {
        m_editorRanges.clear();
        m_editorSourceText.clear();
        return;
    }
    const QString text = m_hooks.draftText();
    std::vector<EditorFindMatch> matches;
    for (const NoteFindMatch& m : m_model.matches())
        matches.push_back({int(m.blockIndex), int(m.start), int(m.length)});
    m_editorRanges = EditorFindCore::documentRanges(matches, text);
    m_editorSourceText = text;
}

void NoteFindController::refreshFoldExpand()
{
    if (!m_hooks.editorLayout())
        return;
    const auto match = m_model.currentMatch();
    if (!match)
        return;
    const QStringList lines = EditorFindCore::blocks(m_hooks.draftText());
    FoldExpandRequest next;
    for (const int o : ToggleFolds::ordinalsToExpand(lines, int(match->blockIndex)))
        next.toggleOrdinals.insert(o);
    for (const int o : HeadingFolds::ordinalsToExpand(lines, int(match->blockIndex)))
        next.headingOrdinals.insert(o);
    next.token = m_foldExpand.token + 1;
    m_foldExpand = next;
}

void NoteFindController::changed()
{
    if (m_hooks.changed)
        m_hooks.changed();
}

} // namespace tollvane
