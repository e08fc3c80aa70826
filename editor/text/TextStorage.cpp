#include "editor/text/TextStorage.h"

#include <QDebug>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace tollvane {

namespace {

// Folds one replacement (range `r` of the current text becomes `newLength` units) into a session's running
// union `e` (in current coordinates) and its running length change `delta`.
void coalesce(bool had, TextRange& e, int& delta, TextRange r, int newLength)
{
    const int change = newLength - r.length;
    if (!had) {
        e = {r.location, newLength};
        delta = change;
        return;
    }
    auto mapStart = [&](int x) { return x >= r.end() ? x + change : (x > r.location ? r.location : x); };
    auto mapEnd = [&](int x) { return x >= r.end() ? x + change : (x > r.location ? r.location + newLength : x); };
    const int s = std::min(mapStart(e.location), r.location);
    const int end = std::max(mapEnd(e.end()), r.location + newLength);
    e = {s, end - s};
    delta += change;
}

// Appends a run, joining it to the last one when their attributes are equal. Runs that come from one run list
// are already distinct from their neighbours, so only the first of them needs the (deep) comparison.
void appendRun(std::vector<AttributeRun>& runs, int length, TextAttributes attributes, bool compare = true)
{
    if (length <= 0)
        return;
    if (!runs.empty()
        && (runs.back().attributes.isSharedWith(attributes) || (compare && runs.back().attributes == attributes)))
        runs.back().length += length;
    else
        runs.push_back({length, std::move(attributes)});
}

// Replaces held[first ..< first + count) by the runs from..to; the kept runs next to the stretch join it when
// equal, as a whole replacement would have joined them. Move iterators hand their sets over without a copy.
template<typename Iterator>
void spliceRuns(std::vector<AttributeRun>& held, size_t first, size_t count, Iterator from, Iterator to)
{
    if (from == to && count == 0)
        return;
    std::vector<AttributeRun> middle;
    middle.reserve(size_t(std::distance(from, to)) + 2);
    size_t keepHead = first;
    if (keepHead > 0) {
        middle.push_back(std::move(held[keepHead - 1]));
        --keepHead;
    }
    for (auto it = from; it != to; ++it) {
        AttributeRun run = *it;
        appendRun(middle, run.length, std::move(run.attributes));
    }
    size_t keepTail = held.size() - first - count;
    if (keepTail > 0) {
        const AttributeRun& next = held[held.size() - keepTail];
        appendRun(middle, next.length, next.attributes);
        --keepTail;
    }
    const auto begin = held.begin() + std::ptrdiff_t(keepHead);
    const auto end = held.end() - std::ptrdiff_t(keepTail);
    if (size_t(end - begin) == middle.size()) {
        std::move(middle.begin(), middle.end(), begin);
    } else {
        held.erase(begin, end);
        held.insert(held.begin() + std::ptrdiff_t(keepHead), std::make_move_iterator(middle.begin()),
            std::make_move_iterator(middle.end()));
    }
}

// Appends the part from..to of a run list.
void appendSlice(std::vector<AttributeRun>& out, const std::vector<AttributeRun>& runs, int from, int to)
{
    int start = 0;
    bool first = true;
    for (const auto& run : runs) {
        const int s = std::max(start, from);
        const int e = std::min(start + run.length, to);
        if (e > s) {
            appendRun(out, e - s, run.attributes, first);
            first = false;
        }
        start += run.length;
        if (start >= to)
            break;
    }
}

TextRange clampRange(TextRange range, int length, const char* what)
{
    const TextRange clamped = range.clamped(length);
    if (clamped != range || range.length < 0)
        qWarning("TextStorage::%s: range (%d, %d) lies outside the text of length %d; clamped to (%d, %d)", what,
            range.location, range.length, length, clamped.location, clamped.length);
    return clamped;
}

} // namespace

TextStorage::TextStorage()
{
    m_paragraphs.push_back({});
}

TextStorage::TextStorage(const QString& text, const TextAttributes& attributes)
    : TextStorage()
{
    if (!text.isEmpty())
        replaceCharacters({0, 0}, AttributedString(text, attributes));
}

TextStorage::~TextStorage()
{
    const auto observers = m_observers;
    for (auto* observer : observers)
        observer->textStorageWillBeDestroyed(*this);
}

void TextStorage::addObserver(TextStorageObserver* observer)
{
    if (observer && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void TextStorage::removeObserver(TextStorageObserver* observer)
{
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

void TextStorage::beginEditing()
{
    ++m_editingLevel;
}

void TextStorage::endEditing()
{
    if (m_editingLevel <= 0) {
        qWarning("TextStorage::endEditing without a matching beginEditing");
        return;
    }
    if (--m_editingLevel == 0 && m_hasPending && !m_processing)
        processEditing();
}

void TextStorage::recordEdit(
    unsigned mask, TextRange replaced, int newLength, int firstParagraph, int paragraphsRemoved, int paragraphsInserted)
{
    m_pending.mask |= mask;
    coalesce(m_hasPending, m_pending.editedRange, m_pending.changeInLength, replaced, newLength);
    TextRange paragraphs(m_pending.firstParagraph, m_pending.paragraphsInserted);
    int paragraphDelta = m_pending.paragraphsInserted - m_pending.paragraphsRemoved;
    coalesce(m_hasPending, paragraphs, paragraphDelta, {firstParagraph, paragraphsRemoved}, paragraphsInserted);
    m_pending.firstParagraph = paragraphs.location;
    m_pending.paragraphsInserted = paragraphs.length;
    m_pending.paragraphsRemoved = paragraphs.length - paragraphDelta;
    m_hasPending = true;
    if (m_editingLevel == 0 && !m_processing)
        processEditing();
}

void TextStorage::processEditing()
{
    m_processing = true;
    if (m_delegate) {
        m_delegate->textStorageWillProcessEditing(
            *this, m_pending.mask, m_pending.editedRange, m_pending.changeInLength);
        m_delegate->textStorageDidProcessEditing(
            *this, m_pending.mask, m_pending.editedRange, m_pending.changeInLength);
    }
    const TextEdit edit = m_pending;
    m_pending = {};
    m_hasPending = false;
    m_processing = false;
    ++m_revision;
    const auto observers = m_observers;
    for (auto* observer : observers)
        observer->textStorageDidEdit(*this, edit);
}

void TextStorage::replaceCharacters(TextRange range, const QString& text)
{
    range = clampRange(range, length(), "replaceCharacters");
    TextAttributes inherited;
    if (range.length > 0)
        inherited = attributes(range.location);
    else if (range.location > 0)
        inherited = attributes(range.location - 1);
    else if (length() > 0)
        inherited = attributes(0);
    replaceCharacters(range, AttributedString(text, inherited));
}

void TextStorage::replaceCharacters(TextRange range, const AttributedString& text)
{
    range = clampRange(range, length(), "replaceCharacters");
    if (range.isEmpty() && text.length() == 0)
        return;
    if (m_processing) {
        qWarning("TextStorage: characters cannot change while an edit is being processed; change refused");
        return;
    }
    const int p0 = paragraphIndex(range.location);
    const int p1 = paragraphIndex(range.end());
    const Paragraph& first = m_paragraphs[size_t(p0)];
    const Paragraph& last = m_paragraphs[size_t(p1)];
    const int headLength = range.location - first.start;
    const int tailFrom = range.end() - last.start;
    const int tailLength = last.fullLength() - tailFrom;

    if (p0 == p1 && !text.string().contains(u'\n')) {
        replaceInParagraph(p0, range, text, headLength, tailFrom);
        return;
    }

    std::vector<AttributeRun> runs;
    appendSlice(runs, first.runs, 0, headLength);
    bool firstOfText = true;
    for (const auto& run : text.runs()) {
        appendRun(runs, run.length, run.attributes, firstOfText);
        firstOfText = false;
    }
    appendSlice(runs, last.runs, tailFrom, last.fullLength());

    // A whole-text replacement shares the new string instead of copying it.
    const bool whole = headLength == 0 && tailLength == 0;
    QString combined;
    if (whole) {
        combined = text.string();
    } else {
        combined.reserve(headLength + text.length() + tailLength);
        combined += QStringView(m_text).mid(first.start, headLength);
        combined += text.string();
        combined += QStringView(m_text).mid(range.end(), tailLength);
    }

    // Split the combined text into paragraphs and hand each its share of the runs.
    const bool keepsLast = p1 == int(m_paragraphs.size()) - 1;
    std::vector<Paragraph> fresh;
    size_t runIndex = 0;
    int runUsed = 0;
    auto takeRuns = [&](Paragraph& paragraph) {
        int need = paragraph.fullLength();
        while (need > 0 && runIndex < runs.size()) {
            const int take = std::min(need, runs[runIndex].length - runUsed);
            paragraph.runs.push_back({take, runs[runIndex].attributes}); // neighbours in `runs` differ already
            need -= take;
            runUsed += take;
            if (runUsed == runs[runIndex].length) {
                ++runIndex;
                runUsed = 0;
            }
        }
    };
    int pieceStart = 0;
    const int combinedLength = int(combined.size());
    const QChar* data = combined.constData();
    for (int i = 0; i < combinedLength; ++i) {
        if (data[i] == QLatin1Char('\n')) {
            Paragraph paragraph;
            paragraph.start = first.start + pieceStart;
            paragraph.length = i - pieceStart;
            paragraph.terminated = true;
            takeRuns(paragraph);
            fresh.push_back(std::move(paragraph));
            pieceStart = i + 1;
        }
    }
    if (keepsLast) {
        Paragraph paragraph;
        paragraph.start = first.start + pieceStart;
        paragraph.length = combinedLength - pieceStart;
        paragraph.terminated = false;
        takeRuns(paragraph);
        fresh.push_back(std::move(paragraph));
    }

    const int delta = text.length() - range.length;
    const int removed = p1 - p0 + 1;
    const int inserted = int(fresh.size());
    if (whole && range.location == 0 && range.length == length()) {
        m_text = text.string();
        m_markers.reset(m_text);
    } else {
        m_markers.beforeEdit(m_text, range.location, range.length);
        m_text.replace(range.location, range.length, text.string());
        m_markers.afterEdit(m_text, range.location, text.length());
    }
    auto at = m_paragraphs.erase(m_paragraphs.begin() + p0, m_paragraphs.begin() + p0 + removed);
    m_paragraphs.insert(at, std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    if (delta != 0) {
        for (size_t i = size_t(p0 + inserted); i < m_paragraphs.size(); ++i)
            m_paragraphs[i].start += delta;
    }
    recordEdit(editedCharacters | editedAttributes, range, text.length(), p0, removed, inserted);
}

// An edit inside one paragraph that brings no line break: only the runs at the edit are rebuilt, as the whole
// paragraph's rebuild would leave them, so a key in a paragraph of tens of thousands of runs copies none of the
// others.
void TextStorage::replaceInParagraph(
    int paragraph, TextRange range, const AttributedString& text, int headLength, int tailFrom)
{
    Paragraph& p = m_paragraphs[size_t(paragraph)];
    // The runs from the one that ends at or past the edit's start to the one holding its end.
    size_t first = 0;
    int firstStart = 0;
    while (first < p.runs.size() && firstStart + p.runs[first].length < headLength) {
        firstStart += p.runs[first].length;
        ++first;
    }
    size_t last = first;
    int lastEnd = firstStart;
    while (last < p.runs.size() && lastEnd <= tailFrom) {
        lastEnd += p.runs[last].length;
        ++last;
    }
    const std::vector<AttributeRun> touched(
        p.runs.begin() + std::ptrdiff_t(first), p.runs.begin() + std::ptrdiff_t(last));
    std::vector<AttributeRun> rebuilt;
    appendSlice(rebuilt, touched, 0, headLength - firstStart);
    bool firstOfText = true;
    for (const auto& run : text.runs()) {
        appendRun(rebuilt, run.length, run.attributes, firstOfText);
        firstOfText = false;
    }
    appendSlice(rebuilt, touched, tailFrom - firstStart, lastEnd - firstStart);
    const auto from = p.runs.begin() + std::ptrdiff_t(first);
    const auto to = p.runs.begin() + std::ptrdiff_t(last);
    if (size_t(to - from) == rebuilt.size()) {
        std::move(rebuilt.begin(), rebuilt.end(), from);
    } else {
        p.runs.erase(from, to);
        p.runs.insert(p.runs.begin() + std::ptrdiff_t(first), std::make_move_iterator(rebuilt.begin()),
            std::make_move_iterator(rebuilt.end()));
    }

    const int delta = text.length() - range.length;
    m_markers.beforeEdit(m_text, range.location, range.length);
    m_text.replace(range.location, range.length, text.string());
    m_markers.afterEdit(m_text, range.location, text.length());
    p.length += delta;
    if (delta != 0)
        for (size_t i = size_t(paragraph) + 1; i < m_paragraphs.size(); ++i)
            m_paragraphs[i].start += delta;
    recordEdit(editedCharacters | editedAttributes, range, text.length(), paragraph, 1, 1);
}

void TextStorage::setAttributedString(const AttributedString& text)
{
    replaceCharacters({0, length()}, text);
}

int TextStorage::splitRun(Paragraph& paragraph, int offset)
{
    int start = 0;
    for (size_t i = 0; i < paragraph.runs.size(); ++i) {
        if (offset == start)
            return int(i);
        const int end = start + paragraph.runs[i].length;
        if (offset < end) {
            AttributeRun tail {end - offset, paragraph.runs[i].attributes};
            paragraph.runs[i].length = offset - start;
            paragraph.runs.insert(paragraph.runs.begin() + long(i) + 1, std::move(tail));
            return int(i) + 1;
        }
        start = end;
    }
    return int(paragraph.runs.size());
}

void TextStorage::mergeRuns(Paragraph& paragraph, size_t from, size_t to)
{
    auto& runs = paragraph.runs;
    to = std::min(to, runs.size());
    size_t i = from;
    while (i + 1 < to) {
        if (runs[i].attributes == runs[i + 1].attributes) {
            runs[i].length += runs[i + 1].length;
            runs.erase(runs.begin() + long(i) + 1);
            --to;
        } else {
            ++i;
        }
    }
}

void TextStorage::modifyAttributes(TextRange range, const std::function<void(TextAttributes&)>& change)
{
    if (range.isEmpty())
        return;
    const int p0 = paragraphIndex(range.location);
    const int p1 = paragraphIndex(std::max(range.location, range.end() - 1));
    for (int p = p0; p <= p1; ++p) {
        Paragraph& paragraph = m_paragraphs[size_t(p)];
        const int a = std::max(range.location, paragraph.start) - paragraph.start;
        const int b = std::min(range.end(), paragraph.start + paragraph.fullLength()) - paragraph.start;
        if (b <= a)
            continue;
        const int i0 = splitRun(paragraph, a);
        const int i1 = splitRun(paragraph, b);
        for (int i = i0; i < i1; ++i)
            change(paragraph.runs[size_t(i)].attributes);
        mergeRuns(paragraph, size_t(std::max(0, i0 - 1)), size_t(i1 + 1));
    }
    recordEdit(editedAttributes, range, range.length, p0, p1 - p0 + 1, p1 - p0 + 1);
}

void TextStorage::setAttributes(const TextAttributes& attributes, TextRange range)
{
    range = clampRange(range, length(), "setAttributes");
    modifyAttributes(range, [&](TextAttributes& a) { a = attributes; });
}

void TextStorage::addAttribute(const QString& key, const QVariant& value, TextRange range)
{
    range = clampRange(range, length(), "addAttribute");
    modifyAttributes(range, [&](TextAttributes& a) { a.setValue(key, value); });
}

void TextStorage::addAttributes(const TextAttributes& attributes, TextRange range)
{
    range = clampRange(range, length(), "addAttributes");
    modifyAttributes(range, [&](TextAttributes& a) { a.merge(attributes); });
}

void TextStorage::removeAttribute(const QString& key, TextRange range)
{
    range = clampRange(range, length(), "removeAttribute");
    modifyAttributes(range, [&](TextAttributes& a) { a.remove(key); });
}

void TextStorage::setParagraphAttributeRuns(int paragraph, const std::vector<AttributeRun>& runs)
{
    if (paragraph < 0 || paragraph >= paragraphCount()) {
        qWarning("TextStorage::setParagraphAttributeRuns: paragraph %d outside 0..<%d; refused", paragraph,
            paragraphCount());
        return;
    }
    Paragraph& p = m_paragraphs[size_t(paragraph)];
    int total = 0;
    for (const auto& run : runs)
        total += std::max(0, run.length);
    if (total != p.fullLength()) {
        qWarning("TextStorage::setParagraphAttributeRuns: runs cover %d units of a paragraph of %d; refused", total,
            p.fullLength());
        return;
    }
    if (total == 0)
        return;
    // Only the stretch that differs from the runs held is replaced: a restyle of a line of tens of thousands of
    // runs after one key hands back the same shared sets around the key, found by pointer.
    const std::vector<AttributeRun>& held = p.runs;
    auto same = [](const AttributeRun& a, const AttributeRun& b) {
        return a.length == b.length && a.attributes.isSharedWith(b.attributes);
    };
    size_t head = 0;
    while (head < runs.size() && head < held.size() && same(runs[head], held[head]))
        ++head;
    size_t tail = 0;
    while (tail < runs.size() - head && tail < held.size() - head
        && same(runs[runs.size() - 1 - tail], held[held.size() - 1 - tail]))
        ++tail;
    spliceRuns(p.runs, head, held.size() - head - tail, runs.begin() + std::ptrdiff_t(head),
        runs.end() - std::ptrdiff_t(tail));
    recordEdit(editedAttributes, {p.start, p.fullLength()}, p.fullLength(), paragraph, 1, 1);
}

void TextStorage::replaceParagraphAttributeRuns(int paragraph, int first, int count, std::vector<AttributeRun> runs)
{
    if (paragraph < 0 || paragraph >= paragraphCount()) {
        qWarning("TextStorage::replaceParagraphAttributeRuns: paragraph %d outside 0..<%d; refused", paragraph,
            paragraphCount());
        return;
    }
    Paragraph& p = m_paragraphs[size_t(paragraph)];
    if (first < 0 || count < 0 || size_t(first) + size_t(count) > p.runs.size()) {
        qWarning("TextStorage::replaceParagraphAttributeRuns: runs %d..<%d outside the paragraph's %d; refused", first,
            first + count, int(p.runs.size()));
        return;
    }
    int replaced = 0;
    for (int i = first; i < first + count; ++i)
        replaced += p.runs[size_t(i)].length;
    int total = 0;
    for (const auto& run : runs)
        total += std::max(0, run.length);
    if (total != replaced) {
        qWarning(
            "TextStorage::replaceParagraphAttributeRuns: runs cover %d units in place of %d; refused", total, replaced);
        return;
    }
    spliceRuns(p.runs, size_t(first), size_t(count), std::make_move_iterator(runs.begin()),
        std::make_move_iterator(runs.end()));
    recordEdit(editedAttributes, {p.start, p.fullLength()}, p.fullLength(), paragraph, 1, 1);
}

TextAttributes TextStorage::attributes(int index, TextRange* effectiveRange) const
{
    if (index < 0 || index >= length()) {
        if (effectiveRange)
            *effectiveRange = {std::clamp(index, 0, length()), 0};
        return {};
    }
    const Paragraph& paragraph = m_paragraphs[size_t(paragraphIndex(index))];
    int start = paragraph.start;
    for (const auto& run : paragraph.runs) {
        if (index < start + run.length) {
            if (effectiveRange)
                *effectiveRange = {start, run.length};
            return run.attributes;
        }
        start += run.length;
    }
    if (effectiveRange)
        *effectiveRange = {index, 0};
    return {};
}

QVariant TextStorage::attribute(const QString& key, int index, TextRange* effectiveRange) const
{
    TextRange run;
    const QVariant value = attributes(index, &run).value(key);
    if (!effectiveRange)
        return value;
    if (run.isEmpty()) {
        *effectiveRange = run;
        return value;
    }
    // Widen over the neighbouring runs of the paragraph that carry the same value.
    const Paragraph& paragraph = m_paragraphs[size_t(paragraphIndex(index))];
    int start = paragraph.start;
    size_t i = 0;
    for (; i < paragraph.runs.size() && start + paragraph.runs[i].length <= run.location; ++i)
        start += paragraph.runs[i].length;
    int from = start;
    int to = start + paragraph.runs[i].length;
    for (size_t j = i; j-- > 0;) {
        if (paragraph.runs[j].attributes.value(key) != value)
            break;
        from -= paragraph.runs[j].length;
    }
    for (size_t j = i + 1; j < paragraph.runs.size(); ++j) {
        if (paragraph.runs[j].attributes.value(key) != value)
            break;
        to += paragraph.runs[j].length;
    }
    *effectiveRange = TextRange::fromBounds(from, to);
    return value;
}

QVariant TextStorage::attribute(const QString& key, int index, TextRange* longestEffectiveRange, TextRange limit) const
{
    limit = limit.clamped(length());
    TextRange run;
    const QVariant value = attribute(key, index, &run);
    if (!longestEffectiveRange)
        return value;
    int start = run.location;
    int end = run.end();
    while (start > limit.location) {
        TextRange before;
        if (attribute(key, start - 1, &before) != value)
            break;
        start = before.location;
    }
    while (end < limit.end()) {
        TextRange after;
        if (attribute(key, end, &after) != value || after.isEmpty())
            break;
        end = after.end();
    }
    start = std::max(start, limit.location);
    end = std::min(end, limit.end());
    *longestEffectiveRange = {start, std::max(0, end - start)};
    return value;
}

void TextStorage::enumerateAttributes(
    TextRange range, const std::function<bool(const TextAttributes&, TextRange)>& visit) const
{
    range = range.clamped(length());
    if (range.isEmpty())
        return;
    const int p0 = paragraphIndex(range.location);
    const int p1 = paragraphIndex(range.end() - 1);
    for (int p = p0; p <= p1; ++p) {
        const Paragraph& paragraph = m_paragraphs[size_t(p)];
        int start = paragraph.start;
        for (const auto& run : paragraph.runs) {
            const TextRange piece = TextRange(start, run.length).intersection(range);
            if (!piece.isEmpty() && !visit(run.attributes, piece))
                return;
            start += run.length;
        }
    }
}

void TextStorage::enumerateAttribute(
    const QString& key, TextRange range, const std::function<bool(const QVariant&, TextRange)>& visit) const
{
    bool started = false;
    bool stopped = false;
    QVariant current;
    TextRange stretch;
    enumerateAttributes(range, [&](const TextAttributes& attributes, TextRange piece) {
        QVariant value = attributes.value(key);
        if (started && value == current && stretch.end() == piece.location) {
            stretch.length += piece.length;
            return true;
        }
        if (started && !visit(current, stretch)) {
            stopped = true;
            return false;
        }
        started = true;
        current = std::move(value);
        stretch = piece;
        return true;
    });
    if (started && !stopped)
        visit(current, stretch);
}

AttributedString TextStorage::attributedSubstring(TextRange range) const
{
    AttributedString out;
    enumerateAttributes(range, [&](const TextAttributes& attributes, TextRange piece) {
        out.append(m_text.mid(piece.location, piece.length), attributes);
        return true;
    });
    return out;
}

int TextStorage::paragraphIndex(int charIndex) const
{
    if (charIndex <= 0)
        return 0;
    auto it = std::upper_bound(
        m_paragraphs.begin(), m_paragraphs.end(), charIndex, [](int i, const Paragraph& p) { return i < p.start; });
    return int(it - m_paragraphs.begin()) - 1;
}

TextRange TextStorage::paragraphContentRange(int paragraph) const
{
    if (paragraph < 0 || paragraph >= paragraphCount())
        return {length(), 0};
    const Paragraph& p = m_paragraphs[size_t(paragraph)];
    return {p.start, p.length};
}

void TextStorage::paragraphContentRanges(std::vector<TextRange>& out) const
{
    out.resize(m_paragraphs.size());
    for (size_t i = 0; i < m_paragraphs.size(); ++i)
        out[i] = {m_paragraphs[i].start, m_paragraphs[i].length};
}

TextRange TextStorage::paragraphFullRange(int paragraph) const
{
    if (paragraph < 0 || paragraph >= paragraphCount())
        return {length(), 0};
    const Paragraph& p = m_paragraphs[size_t(paragraph)];
    return {p.start, p.fullLength()};
}

TextRange TextStorage::paragraphRange(TextRange range) const
{
    range = range.clamped(length());
    const int p0 = paragraphIndex(range.location);
    const int p1 = range.isEmpty() ? p0 : paragraphIndex(range.end() - 1);
    return TextRange::fromBounds(paragraphFullRange(p0).location, paragraphFullRange(p1).end());
}

const std::vector<AttributeRun>& TextStorage::paragraphRuns(int paragraph) const
{
    static const std::vector<AttributeRun> none;
    if (paragraph < 0 || paragraph >= paragraphCount())
        return none;
    return m_paragraphs[size_t(paragraph)].runs;
}

QStringView TextStorage::paragraphText(int paragraph) const
{
    const TextRange r = paragraphContentRange(paragraph);
    return QStringView(m_text).mid(r.location, r.length);
}

TextRange TextStorage::rangeOfComposedCharacterSequence(int index) const
{
    if (index < 0 || index >= length())
        return {std::clamp(index, 0, length()), 0};
    const int p = paragraphIndex(index);
    const TextRange content = paragraphContentRange(p);
    if (index >= content.end())
        return {index, 1}; // the paragraph's "\n"
    const QStringView text = paragraphText(p);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), int(text.size()));
    const int local = index - content.location;
    finder.setPosition(local);
    const int start = finder.isAtBoundary() ? local : finder.toPreviousBoundary();
    finder.setPosition(start);
    int end = finder.toNextBoundary();
    if (end < 0)
        end = int(text.size());
    return {content.location + std::max(0, start), std::max(1, end - std::max(0, start))};
}

TextRange TextStorage::rangeOfComposedCharacterSequences(TextRange range) const
{
    range = range.clamped(length());
    const TextRange first = rangeOfComposedCharacterSequence(range.location);
    if (range.isEmpty())
        return first.isEmpty() ? range : TextRange(first.location, 0);
    const TextRange last = rangeOfComposedCharacterSequence(range.end() - 1);
    return TextRange::fromBounds(first.location, std::max(last.end(), first.end()));
}

int TextStorage::previousComposedBoundary(int index) const
{
    if (index <= 0)
        return 0;
    index = std::min(index, length());
    return rangeOfComposedCharacterSequence(index - 1).location;
}

int TextStorage::nextComposedBoundary(int index) const
{
    if (index >= length())
        return length();
    index = std::max(index, 0);
    const TextRange r = rangeOfComposedCharacterSequence(index);
    return r.location < index ? rangeOfComposedCharacterSequence(r.end()).location : r.end();
}

TextRange TextStorage::wordRange(int index) const
{
    index = std::clamp(index, 0, length());
    const int p = paragraphIndex(index);
    const TextRange content = paragraphContentRange(p);
    const QStringView text = paragraphText(p);
    if (text.isEmpty())
        return {index, 0};
    const int local = std::min(index - content.location, int(text.size()) - 1);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text.data(), int(text.size()));
    finder.setPosition(local);
    int start = finder.isAtBoundary() ? local : finder.toPreviousBoundary();
    finder.setPosition(local);
    int end = finder.toNextBoundary();
    if (start < 0)
        start = 0;
    if (end < 0)
        end = int(text.size());
    return {content.location + start, end - start};
}

int TextStorage::wordBoundary(int index, bool forward) const
{
    index = std::clamp(index, 0, length());
    int p = paragraphIndex(index);
    while (true) {
        const TextRange content = paragraphContentRange(p);
        const QStringView text = paragraphText(p);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text.data(), int(text.size()));
        finder.setPosition(std::clamp(index - content.location, 0, int(text.size())));
        while (true) {
            const int next = forward ? finder.toNextBoundary() : finder.toPreviousBoundary();
            if (next < 0)
                break;
            const auto reasons = finder.boundaryReasons();
            if (forward && (reasons & QTextBoundaryFinder::EndOfItem))
                return content.location + next;
            if (!forward && (reasons & QTextBoundaryFinder::StartOfItem))
                return content.location + next;
        }
        // No word left in this paragraph: continue in the next one, or stop at the text's edge.
        if (forward) {
            if (p + 1 >= paragraphCount())
                return length();
            ++p;
            index = paragraphContentRange(p).location;
        } else {
            if (p == 0)
                return 0;
            --p;
            index = paragraphContentRange(p).end();
        }
    }
}

} // namespace tollvane
