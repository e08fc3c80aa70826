#include "window/notepage/views/NoteFindController.h"
#include "editor/blocks/Folds.h"
#include "editor/textview/EditorPlanners.h"

namespace tollvane {

namespace {

bool isAsciiText(QStringView text)
{
    char16_t any = 0;
    for (const QChar c : text)
        any |= c.unicode();
    return any < 0x80;
}

} // namespace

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

void NoteFindController::search(const QString& query)
{
    ++m_passes;
    if (m_hooks.editorLayout()) {
        searchDraft(query, m_hooks.draftText());
        return;
    }
    m_model = NoteFindModel(m_hooks.readerBlocks(), query);
    m_modelOverDraft = false;
}

void NoteFindController::searchDraft(const QString& query, const QString& text)
{
    // The draft's lines are its find blocks; each match's place in the text comes from the same scan.
    const NoteFindScanner scanner(query);
    QList<NoteFindMatch> matches;
    m_editorRanges.clear();
    if (!scanner.isEmpty()) {
        qint64 block = 0;
        qsizetype start = 0;
        // Straight into the two lists: a paragraph of "[" has a match a character, and a list of hits between
        // would be the biggest block of memory the find touches.
        const auto take = [&](const NoteFindScanner::Hit& h) {
            matches.push_back({block, h.grapheme, h.graphemes});
            m_editorRanges.push_back({int(start) + h.offset, h.length});
        };
        // Counted first where a scan is cheap (no grapheme clusters to find): both lists are made at their size
        // once, not grown and copied on the way.
        if (isAsciiText(text)) {
            qsizetype count = 0;
            scanner.scan(text, 0, int(text.size()), 0, [&count](const NoteFindScanner::Hit&) { ++count; });
            matches.reserve(count);
            m_editorRanges.reserve(size_t(count));
        }
        for (; start <= text.size(); ++block) {
            qsizetype end = text.indexOf(u'\n', start);
            if (end < 0)
                end = text.size();
            const QStringView line = QStringView(text).mid(start, end - start);
            scanner.scan(line, 0, int(line.size()), 0, take);
            start = end + 1;
        }
    }
    m_model = NoteFindModel(query, std::move(matches));
    m_editorSourceText = text;
    m_modelOverDraft = true;
}

bool NoteFindController::refindAfterEdit(const QString& text)
{
    // An edit inside one line: the lines around it keep their matches (those after move by the change in
    // length), and the edited line is searched again only around the edit.
    if (!m_modelOverDraft)
        return false;
    const QString& old = m_editorSourceText;
    const qsizetype shorter = std::min(old.size(), text.size());
    qsizetype prefix = 0;
    while (prefix < shorter && old[prefix] == text[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix && old[old.size() - 1 - suffix] == text[text.size() - 1 - suffix])
        ++suffix;
    const qsizetype oldEnd = old.size() - suffix;
    const qsizetype newEnd = text.size() - suffix;
    if (QStringView(old).mid(prefix, oldEnd - prefix).contains(u'\n')
        || QStringView(text).mid(prefix, newEnd - prefix).contains(u'\n'))
        return false;
    const NoteFindScanner scanner(m_model.query());
    if (scanner.isEmpty())
        return false;
    ++m_passes;
    const qsizetype lineStart = prefix == 0 ? 0 : text.lastIndexOf(u'\n', prefix - 1) + 1;
    qsizetype lineEnd = text.indexOf(u'\n', prefix);
    if (lineEnd < 0)
        lineEnd = text.size();
    const qint64 block = QStringView(text).left(lineStart).count(u'\n');
    const int delta = int(text.size() - old.size());

    const QList<NoteFindMatch>& matches = m_model.matches();
    const auto byBlock = [](const NoteFindMatch& m, qint64 b) { return m.blockIndex < b; };
    const int first = int(std::lower_bound(matches.cbegin(), matches.cend(), block, byBlock) - matches.cbegin());
    const int last = int(std::lower_bound(matches.cbegin() + first, matches.cend(), block + 1, byBlock) - matches.cbegin());
    const auto oldHit = [&](int i) {
        const NoteFindMatch& m = matches[first + i];
        const EditorFindRange& r = m_editorRanges[size_t(first + i)];
        return NoteFindScanner::Hit {int(m.start), int(m.length), r.location - int(lineStart), r.length};
    };
    const QStringView line = QStringView(text).mid(lineStart, lineEnd - lineStart);
    const NoteFindScanner::Rescan r = scanner.rescan(line, int(prefix - lineStart), int(oldEnd - lineStart),
        int(newEnd - lineStart), last - first, oldHit);

    QList<NoteFindMatch> nextMatches;
    std::vector<EditorFindRange> nextRanges;
    const qsizetype count = matches.size() - (r.resume - r.keep) + qsizetype(r.found.size());
    nextMatches.reserve(count);
    nextRanges.reserve(size_t(count));
    const int kept = first + r.keep;
    nextMatches.append(matches.mid(0, kept));
    nextRanges.insert(nextRanges.end(), m_editorRanges.begin(), m_editorRanges.begin() + kept);
    for (const NoteFindScanner::Hit& h : r.found) {
        nextMatches.push_back({block, h.grapheme, h.graphemes});
        nextRanges.push_back({int(lineStart) + h.offset, h.length});
    }
    for (int i = first + r.resume; i < int(matches.size()); ++i) {
        NoteFindMatch m = matches[i];
        if (i < last)
            m.start += r.graphemeShift;
        nextMatches.push_back(m);
        const EditorFindRange& range = m_editorRanges[size_t(i)];
        nextRanges.push_back({range.location + delta, range.length});
    }
    m_model = NoteFindModel(m_model.query(), std::move(nextMatches));
    m_editorRanges = std::move(nextRanges);
    m_editorSourceText = text;
    return true;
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
    m_modelOverDraft = false;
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
        if (!refindAfterEdit(m_hooks.draftText())) {
            search(m_model.query());
            refreshEditorRanges();
        } // the view stays where the user types
        changed();
    });
}

void NoteFindController::refreshEditorRanges()
{
    // The ranges come with an editor search; a reading one has none.
    if (!m_hooks.editorLayout() || !m_modelOverDraft) {
        m_editorRanges.clear();
        m_editorSourceText.clear();
        m_modelOverDraft = false;
    }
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
