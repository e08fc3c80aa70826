#include "reader/views/ReaderStretchStyle.h"

#include "design/Brand.h"
#include "design/FontResolution.h"
#include "editor/markdown/MarkdownGlyphLayoutManager.h"
#include "editor/text/AttributedString.h"
#include "editor/text/TextStorage.h"
#include "markdown/CalloutBlock.h"
#include "markdown/EditorFonts.h"
#include "markdown/LineLexer.h"
#include "markdown/NoteBlockParser.h"

#include <QHash>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <algorithm>
#include <array>
#include <deque>
#include <numeric>

namespace tollvane {

const QString ReaderStretchStyle::attachmentKey = QStringLiteral("tollvane.reader.attachment");

namespace {

// The character that stands for an attachment: an em space, so the icon has room without a glyph of its own.
constexpr char16_t attachmentCharacter = 0x2003;

int headingLevelOf(const NoteBlock& block)
{
    switch (block.kind()) {
    case NoteBlock::Kind::h1:
        return 1;
    case NoteBlock::Kind::h2:
        return 2;
    case NoteBlock::Kind::h3:
        return 3;
    default:
        return 0;
    }
}

TextAttributes attributes(const QFont& font, const std::optional<QColor>& color = std::nullopt)
{
    TextAttributes a;
    a.setFont(font);
    if (color)
        a.setForegroundColor(*color);
    return a;
}

// The attributes of inline Markdown's traits over one base font and colour, each made once and then shared.
class InlineTraits {
public:
    InlineTraits(const QFont& baseFont, const QColor& color)
        : m_base(baseFont)
        , m_color(color)
    {
    }
    const TextAttributes& plain() { return get(false, false, false); }
    const TextAttributes& get(bool bold, bool italic, bool strike)
    {
        std::optional<TextAttributes>& slot = m_made[(bold ? 1 : 0) | (italic ? 2 : 0) | (strike ? 4 : 0)];
        if (!slot) {
            QFont font = m_base;
            if (bold)
                font.setWeight(QFont::Bold);
            if (italic)
                font.setItalic(true);
            slot = attributes(font, m_color);
            if (strike)
                slot->setStrikethrough(1);
        }
        return *slot;
    }

private:
    QFont m_base;
    QColor m_color;
    std::array<std::optional<TextAttributes>, 8> m_made;
};

// A font of the stretch by what it is made from, so finding one made already compares no fonts.
struct FontKey {
    double size = 16;
    int weight = QFont::Normal;
    bool mono = false;
    bool operator==(const FontKey&) const = default;
};

// What a stretch's paragraphs are made of, made once per build and shared by every block that uses it: a note of
// thousands of short lines made fonts and attributes for each line, and the layout a character format for each.
class StyleCache {
public:
    QFont font(const FontKey& key)
    {
        for (const auto& [made, font] : m_fonts)
            if (made == key)
                return font;
        QFont font = key.mono ? ReaderStretchStyle::monospacedFont(key.size)
                              : ReaderStretchStyle::systemFont(key.size, key.weight);
        m_fonts.emplace_back(key, font);
        return font;
    }
    const TextAttributes& plain(const FontKey& key, const std::optional<QColor>& color = std::nullopt)
    {
        for (const Plain& p : m_plain)
            if (p.key == key && p.color == color)
                return p.attributes;
        return m_plain.emplace_back(Plain {key, color, attributes(font(key), color)}).attributes;
    }
    InlineTraits& traits(const FontKey& key, const QColor& color)
    {
        for (Traits& t : m_traits)
            if (t.key == key && t.color == color)
                return t.traits;
        return m_traits.emplace_back(Traits {key, color, InlineTraits(font(key), color)}).traits;
    }
    // A run's attributes with the paragraph's style; runs that share theirs share these.
    const TextAttributes& styled(const TextAttributes& run, const ParagraphStyle& style)
    {
        for (const Styled& s : m_styled)
            if (s.run.isSharedWith(run) && s.style == style)
                return s.attributes;
        // Runs of their own (a painted match) are styled once each; the list stays short to search.
        if (m_styled.size() >= 64)
            m_styled.clear();
        TextAttributes a = run;
        a.setValue(TextAttributes::paragraphStyleKey, QVariant::fromValue(style));
        return m_styled.emplace_back(Styled {run, style, std::move(a)}).attributes;
    }

private:
    struct Plain {
        FontKey key;
        std::optional<QColor> color;
        TextAttributes attributes;
    };
    struct Traits {
        FontKey key;
        QColor color;
        InlineTraits traits;
    };
    struct Styled {
        TextAttributes run;
        ParagraphStyle style;
        TextAttributes attributes;
    };
    std::vector<std::pair<FontKey, QFont>> m_fonts;
    std::deque<Plain> m_plain;
    std::deque<Traits> m_traits;
    std::deque<Styled> m_styled;
};

// Inline Markdown read onto the traits' attributes.
AttributedString readInlineMarkdown(const QString& text, InlineTraits& traits);

// Grapheme boundaries of a text as UTF-16 offsets: [0, ..., size].
QList<int> graphemeBoundaries(const QString& text)
{
    // ASCII without a carriage return is one character a grapheme; the boundary finder costs it a pass of its
    // Unicode properties.
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x80 || c == u'\r'; })) {
        QList<int> bounds(text.size() + 1);
        std::iota(bounds.begin(), bounds.end(), 0);
        return bounds;
    }
    QList<int> bounds {0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0)
        bounds.push_back(int(finder.position()));
    if (bounds.last() != text.size())
        bounds.push_back(int(text.size()));
    return bounds;
}

// One paragraph's text: a plain run, inline Markdown, or (while the block has matches) the raw text with every
// match painted. `matchShift` moves find offsets (characters of the find text) onto this run's text.
// Where a run's matches go instead of being painted into it: the list, and the run's start in the stretch.
struct MarkSink {
    std::vector<ReaderStretchStyle::Mark>* marks = nullptr;
    int base = 0;
};

// One block's paragraph written straight into the stretch's text, every run with the paragraph's style: putting
// each paragraph together apart and copying it over cost a note of thousands of lines twice its text.
class ParagraphOut {
public:
    ParagraphOut(const ParagraphStyle& style, StyleCache& cache, AttributedString& out)
        : m_style(style)
        , m_cache(cache)
        , m_out(out)
    {
    }
    int length() const { return m_out.length(); }
    void append(const QString& text, const TextAttributes& attributes)
    {
        m_out.append(text, m_cache.styled(attributes, m_style));
    }
    void append(const AttributedString& text)
    {
        int at = 0;
        for (const AttributeRun& run : text.runs()) {
            append(text.string().mid(at, run.length), run.attributes);
            at += run.length;
        }
    }
    // Its line feed ends it.
    void finish(const FontKey& newlineFont) { append(u"\n"_qs, m_cache.plain(newlineFont)); }

private:
    ParagraphStyle m_style;
    StyleCache& m_cache;
    AttributedString& m_out;
};

void appendRun(const QString& text, const FontKey& font, const QColor& color, qint64 blockIndex,
    const NoteFindModel& find, StyleCache& cache, ParagraphOut& to, bool inlineMarkdown, qint64 matchShift = 0,
    MarkSink sink = {})
{
    const auto byBlock = find.matchesByBlock().constFind(blockIndex);
    if (byBlock == find.matchesByBlock().cend() || byBlock->isEmpty()) {
        if (inlineMarkdown)
            to.append(readInlineMarkdown(text, cache.traits(font, color)));
        else
            to.append(text, cache.plain(font, color));
        return;
    }
    const QList<NoteFindMatch>& matches = *byBlock;
    // The run is put together in one pass: painting each match into the storage afterwards cost the
    // paragraph's runs for every match.
    const QList<int> bounds = graphemeBoundaries(text);
    const int characters = int(bounds.size()) - 1;
    const auto current = find.currentMatch();
    const TextAttributes plain = cache.plain(font, color);
    AttributedString painted;
    int cursor = 0;
    for (const NoteFindMatch& m : matches) {
        const qint64 start = m.start - matchShift;
        if (start < 0 || start > characters || start + m.length > characters)
            continue;
        const int from = bounds[int(start)];
        const int to16 = bounds[int(start + m.length)];
        if (from < cursor || to16 <= from)
            continue;
        const bool isCurrent = current && *current == m;
        if (sink.marks) {
            sink.marks->push_back({TextRange::fromBounds(sink.base + from, sink.base + to16), isCurrent});
            cursor = to16;
            continue;
        }
        TextAttributes paint = plain;
        paint.merge(ReaderStretchStyle::markAttributes(isCurrent));
        painted.append(text.mid(cursor, from - cursor), plain);
        painted.append(text.mid(from, to16 - from), paint);
        cursor = to16;
    }
    if (sink.marks) {
        to.append(text, plain);
        return;
    }
    painted.append(text.mid(cursor), plain);
    to.append(painted);
}

// A list marker's width, measured once per marker and font: a list of thousands of items has few markers.
qreal markerWidth(const QString& marker, const QFont& font)
{
    struct Widths {
        QFont font;
        QHash<QString, qreal> byMarker;
    };
    static std::vector<Widths> fonts;
    auto it = std::find_if(fonts.begin(), fonts.end(), [&](const Widths& w) { return w.font == font; });
    if (it == fonts.end()) {
        if (fonts.size() >= 8)
            fonts.clear();
        fonts.push_back({font, {}});
        it = fonts.end() - 1;
    }
    if (const auto found = it->byMarker.constFind(marker); found != it->byMarker.cend())
        return *found;
    if (it->byMarker.size() >= 512)
        it->byMarker.clear();
    const qreal width = FontResolution::width(marker, font, 8);
    it->byMarker.insert(marker, width);
    return width;
}

// The paragraph of one block appended to a stretch's text.
void appendBlock(const NoteBlock& block, const NoteBlock* previous, qint64 blockIndex, const NoteFindModel& find,
    const QColor& ink, const QColor& soft, StyleCache& cache, AttributedString& out,
    std::vector<ReaderStretchStyle::Mark>* marks);

} // namespace

QFont ReaderStretchStyle::systemFont(double size, int weight)
{
    QFont font = EditorFonts::font(FontSpec::system(size));
    font.setWeight(QFont::Weight(weight));
    return font;
}

QFont ReaderStretchStyle::monospacedFont(double size)
{
    return EditorFonts::font(FontSpec::monospaced(size));
}

double ReaderStretchStyle::declaredGap(const std::optional<NoteBlock>& above, const NoteBlock& below)
{
    static constexpr double headingGap[] = {0, 12, 10, 8};
    static constexpr double afterHeading[] = {9, 4, 3, 2};
    const double lead = headingGap[headingLevelOf(below)];
    if (!above)
        return lead;
    return afterHeading[headingLevelOf(*above)] + lead;
}

std::pair<BlockRhythm::Family, ReaderStretchStyle::HeadingLevel> ReaderStretchStyle::rhythmIdentity(const NoteBlock& block)
{
    using F = BlockRhythm::Family;
    switch (block.kind()) {
    case NoteBlock::Kind::h1:
        return {F::heading, HeadingLevel::h1};
    case NoteBlock::Kind::h2:
        return {F::heading, HeadingLevel::h2};
    case NoteBlock::Kind::h3:
        return {F::heading, HeadingLevel::h3};
    case NoteBlock::Kind::bullet:
    case NoteBlock::Kind::ordered:
    case NoteBlock::Kind::todo:
        return {F::list, HeadingLevel::h1};
    case NoteBlock::Kind::quote:
        return {F::quote, HeadingLevel::h1};
    case NoteBlock::Kind::para:
        return {F::prose, HeadingLevel::h1};
    case NoteBlock::Kind::image:
    case NoteBlock::Kind::attachment:
        return {F::embed, HeadingLevel::h1};
    case NoteBlock::Kind::code:
        return {F::code, HeadingLevel::h1};
    case NoteBlock::Kind::table:
        return {F::table, HeadingLevel::h1};
    case NoteBlock::Kind::divider:
        return {F::divider, HeadingLevel::h1};
    case NoteBlock::Kind::space:
        return {F::blank, HeadingLevel::h1};
    }
    return {F::prose, HeadingLevel::h1};
}

namespace {

// Qt's Markdown reader takes time quadratic in a paragraph's unmatched delimiters ("**a*" repeated): a paragraph
// past this many characters is read in pieces of about this size, cut where the editor's linear inline scan
// finds no emphasis, code span or link open, at a space where one is near.
constexpr int markdownPieceChars = 250;
// A construct longer than a piece is kept whole up to this length.
constexpr int longestMarkdownPiece = 8 * markdownPieceChars;

struct MarkdownPiece {
    int from = 0;
    int to = 0;
    bool spaceAfter = false; // the cut took one space, given back between the pieces
};

std::vector<MarkdownPiece> markdownPieces(const QString& text)
{
    const int n = int(text.size());
    std::vector<MarkdownPiece> out;
    if (n <= markdownPieceChars) {
        out.push_back({0, n, false});
        return out;
    }
    std::vector<MarkdownEditorStyle::LineRun> runs;
    MarkdownEditorStyle::scanInline(text, 0, n, runs);
    // Whether a cut before this character keeps every construct whole: inside plain text, or where a construct
    // (the scan's delimiter, content and delimiter) begins.
    std::vector<bool> outside(size_t(n), false);
    for (size_t i = 0; i < runs.size();) {
        const TextRange range = runs[i].range;
        if (runs[i].role == MarkdownEditorStyle::Role::body) {
            for (int p = range.location; p < range.end() && p < n; ++p)
                outside[size_t(p)] = true;
            ++i;
        } else {
            if (range.location < n)
                outside[size_t(range.location)] = true;
            i += 3;
        }
    }
    const auto startsCharacter = [&](int p) {
        const QChar c = text[p];
        return !c.isLowSurrogate() && c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_Enclosing;
    };
    int from = 0;
    while (n - from > markdownPieceChars) {
        const int limit = from + markdownPieceChars;
        const int floor = from + markdownPieceChars / 2;
        int cut = -1;
        bool space = false;
        for (int p = limit; p > floor && cut < 0; --p)
            if (outside[size_t(p)] && text[p] == u' ')
                cut = p, space = true;
        for (int p = limit; p > floor && cut < 0; --p)
            if (outside[size_t(p)] && startsCharacter(p))
                cut = p;
        // Inside a long construct: its end, where it is near enough.
        const int farthest = std::min(n - 1, from + longestMarkdownPiece);
        for (int p = limit + 1; p <= farthest && cut < 0; ++p)
            if (outside[size_t(p)] && startsCharacter(p))
                cut = p, space = text[p] == u' ';
        if (cut < 0) {
            cut = farthest;
            while (cut > floor && !startsCharacter(cut))
                --cut;
        }
        out.push_back({from, cut, space});
        from = cut + (space ? 1 : 0);
    }
    out.push_back({from, n, false});
    return out;
}

// Qt's Markdown reader, read inside one edit block: each run it inserts outside one placed the cursor on a
// fresh layout of the whole paragraph, so a paragraph of many short runs took its length for every run.
void readMarkdown(const QString& source, QTextDocument& doc)
{
    doc.setUndoRedoEnabled(false);
    QTextCursor edit(&doc);
    edit.beginEditBlock();
    doc.setMarkdown(source, QTextDocument::MarkdownDialectGitHub);
    edit.endEditBlock();
}

// The emphasis and strikethrough of a document Qt read, appended.
void appendReadMarkdown(const QTextDocument& doc, InlineTraits& traits, AttributedString& out)
{
    bool firstBlock = true;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (!firstBlock)
            out.append(u" "_qs, traits.plain());
        firstBlock = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            out.append(fragment.text(),
                traits.get(format.fontWeight() >= QFont::DemiBold, format.fontItalic(), format.fontStrikeOut()));
        }
    }
}

} // namespace

// What Qt's reader gives back for a text it has nothing to read in, in one plain run; none for any other text.
// Nothing in it opens an inline construct (emphasis, code, a link or image, an autolink or HTML, an entity or an
// escape; brackets alone read as they are), no line break, tab or control character, no white space at either
// end; it starts a paragraph (a letter, a bracket or a quotation mark, or digits that no "." or ")" follows), or
// one list or quote marker and a space stand before such a paragraph and are read away.
std::optional<QStringView> plainReading(QStringView text)
{
    QStringView rest = text;
    int digits = 0;
    while (digits < rest.size() && digits < 9 && rest[digits].isDigit())
        ++digits;
    const bool ordered = digits > 0 && digits + 1 < rest.size() && (rest[digits] == u'.' || rest[digits] == u')')
        && rest[digits + 1] == u' ';
    const bool bullet = !ordered && rest.size() > 2 && QStringView(u"-+*>").contains(rest[0]) && rest[1] == u' ';
    const bool marked = ordered || bullet;
    if (marked)
        rest = rest.mid(ordered ? digits + 2 : 2);
    const qsizetype n = rest.size();
    if (n == 0 || rest[n - 1] == u' ')
        return std::nullopt;
    digits = 0;
    while (digits < n && rest[digits].isDigit())
        ++digits;
    if (digits > 0) {
        if (digits < n && (rest[digits] == u'.' || rest[digits] == u')'))
            return std::nullopt;
    } else if (!rest[0].isLetter() && !(QStringView(u"[|(\"'").contains(rest[0]) && !(marked && rest[0] == u'['))) {
        return std::nullopt; // a block starts, or a list item's task box
    }
    static const QString punctuation = u" .,;:?'\"()/%-+=#@[]|{}$^>!"_qs;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = rest[i];
        if (c.isLetterOrNumber())
            continue;
        if (!punctuation.contains(c))
            return std::nullopt;
        const QChar next = i + 1 < n ? rest[i + 1] : QChar();
        if ((c == u']' && (next == u'(' || next == u':')) || (c == u'!' && next == u'['))
            return std::nullopt; // a link, a link's definition, an image
    }
    return rest;
}

namespace {

bool isAsciiPunctuation(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '!' && u <= '/') || (u >= ':' && u <= '@') || (u >= '[' && u <= '`') || (u >= '{' && u <= '~');
}

// What Qt's reader makes of a paragraph whose only constructs are emphasis with "*" and code spans, read without
// it: its importer's cost per run made a paragraph of thousands of them slow. None for any other text: the same
// characters as the plain reading allows plus "*" and "`", no link that could close (a "](" with a ")" after it),
// and a start that opens no block. Emphasis pairs as that reader's parser pairs it (the nearest opener, the rule
// of three inside words, the openers between a pair dropped); a code span shows its content as plain text.
std::optional<AttributedString> emphasisReading(QStringView text, InlineTraits& traits)
{
    const int n = int(text.size());
    if (n == 0 || text[0] == u' ' || text[n - 1] == u' ')
        return std::nullopt;
    static const QString allowed = u" .,;?'\"()/%-+=#[]|{}$^>!*`"_qs;
    for (const QChar c : text)
        if (c.unicode() >= 0x80 || (!c.isLetterOrNumber() && !allowed.contains(c)))
            return std::nullopt;
    if (const qsizetype link = text.indexOf(u"]("); link >= 0 && text.indexOf(u')', link) >= 0)
        return std::nullopt;
    if (text.contains(u"www.", Qt::CaseInsensitive))
        return std::nullopt;
    // The start: a paragraph's, never a list, quote, heading, break or fence.
    int lead = 0;
    while (lead < n && text[lead] == text[0] && (text[0] == u'*' || text[0] == u'`'))
        ++lead;
    if (text[0] == u'*' || text[0] == u'`') {
        if (lead == n || text[lead] == u' ' || (text[0] == u'`' && lead >= 3))
            return std::nullopt;
    } else if (text[0].isDigit()) {
        int digits = 0;
        while (digits < n && text[digits].isDigit())
            ++digits;
        if (digits < n && (text[digits] == u'.' || text[digits] == u')'))
            return std::nullopt;
    } else if (!text[0].isLetter() && !QStringView(u"[|(\"'!").contains(text[0])) {
        return std::nullopt;
    }

    // Characters the reading drops, and depth of strong and emphasis over each character.
    std::vector<char> dropped(size_t(n), 0);
    std::vector<char> code(size_t(n), 0);
    std::vector<int> strong(size_t(n) + 1, 0);
    std::vector<int> emphasis(size_t(n) + 1, 0);

    struct Delimiter {
        int begin = 0;
        int end = 0;
        bool opens = false;
        bool closes = false;
        int chain = 0; // (inside a word ? 0 : 3) + run length % 3
    };
    std::vector<Delimiter> delimiters;
    // Backtick runs by length, in order, for finding each opener's closer in one pass.
    std::vector<std::pair<int, int>> ticks; // start, length
    for (int i = 0; i < n;) {
        if (text[i] != u'`') {
            ++i;
            continue;
        }
        int j = i;
        while (j < n && text[j] == u'`')
            ++j;
        ticks.emplace_back(i, j - i);
        i = j;
    }
    QHash<int, std::vector<size_t>> ticksByLength;
    for (size_t k = 0; k < ticks.size(); ++k)
        ticksByLength[ticks[k].second].push_back(k);
    QHash<int, size_t> nextOfLength;

    const auto isSpaceAt = [&](int p) { return p < 0 || p >= n || text[p] == u' '; };
    const auto isPunctuationAt = [&](int p) { return p >= 0 && p < n && isAsciiPunctuation(text[p]); };
    size_t tick = 0;
    for (int i = 0; i < n;) {
        if (text[i] == u'`') {
            while (tick < ticks.size() && ticks[tick].first < i)
                ++tick;
            const int length = ticks[tick].second;
            const std::vector<size_t>& same = ticksByLength[length];
            size_t& next = nextOfLength[length];
            while (next < same.size() && same[next] <= tick)
                ++next;
            if (next == same.size()) {
                i += length; // no closer: the backticks read as they are
                continue;
            }
            const int close = ticks[same[next]].first;
            int from = i + length;
            int to = close;
            for (int p = i; p < from; ++p)
                dropped[size_t(p)] = 1;
            for (int p = close; p < close + length; ++p)
                dropped[size_t(p)] = 1;
            bool allSpaces = true;
            for (int p = from; p < to && allSpaces; ++p)
                allSpaces = text[p] == u' ';
            if (!allSpaces && to - from >= 2 && text[from] == u' ' && text[to - 1] == u' ') {
                dropped[size_t(from)] = dropped[size_t(to - 1)] = 1;
                ++from;
                --to;
            }
            for (int p = from; p < to; ++p)
                code[size_t(p)] = 1;
            i = close + length;
            continue;
        }
        if (text[i] != u'*') {
            ++i;
            continue;
        }
        int j = i;
        while (j < n && text[j] == u'*')
            ++j;
        const bool left = !isSpaceAt(j) && (!isPunctuationAt(j) || isSpaceAt(i - 1) || isPunctuationAt(i - 1));
        const bool right = !isSpaceAt(i - 1) && (!isPunctuationAt(i - 1) || isSpaceAt(j) || isPunctuationAt(j));
        // The rule of three holds only for a run inside a word, between letters or digits.
        const bool inWord = !isSpaceAt(i - 1) && !isPunctuationAt(i - 1) && !isSpaceAt(j) && !isPunctuationAt(j);
        if (left || right)
            delimiters.push_back({i, j, left, right, (inWord ? 0 : 3) + (j - i) % 3});
        i = j;
    }

    // Openers waiting, by chain, each a stack of delimiter indexes in text order.
    std::array<std::vector<size_t>, 6> openers;
    for (size_t d = 0; d < delimiters.size(); ++d) {
        Delimiter& closer = delimiters[d];
        const bool both = closer.chain < 3;
        const int mod = closer.chain % 3;
        while (closer.closes && closer.begin < closer.end) {
            const bool allowedChain[6] = {true, mod != 2, mod != 1, true, !both || mod != 2, !both || mod != 1};
            int chosen = -1;
            for (int c = 0; c < 6; ++c)
                if (allowedChain[c] && !openers[size_t(c)].empty()
                    && (chosen < 0 || openers[size_t(c)].back() > openers[size_t(chosen)].back()))
                    chosen = c;
            if (chosen < 0)
                break;
            const size_t o = openers[size_t(chosen)].back();
            Delimiter& opener = delimiters[o];
            const int size = std::min(opener.end - opener.begin, closer.end - closer.begin);
            for (int p = opener.end - size; p < opener.end; ++p)
                dropped[size_t(p)] = 1;
            for (int p = closer.begin; p < closer.begin + size; ++p)
                dropped[size_t(p)] = 1;
            if (size >= 2) {
                ++strong[size_t(opener.end)];
                --strong[size_t(closer.begin)];
            }
            if (size % 2 == 1) {
                ++emphasis[size_t(opener.end)];
                --emphasis[size_t(closer.begin)];
            }
            opener.end -= size;
            closer.begin += size;
            // Openers between the pair can pair no more; the opener stays while part of it is left.
            for (auto& chain : openers)
                while (!chain.empty() && (chain.back() > o || (chain.back() == o && opener.begin == opener.end)))
                    chain.pop_back();
        }
        if (closer.opens && closer.begin < closer.end)
            openers[size_t(closer.chain)].push_back(d);
    }

    AttributedString out;
    int strongDepth = 0;
    int emphasisDepth = 0;
    QString run;
    const TextAttributes* runAttributes = nullptr;
    for (int p = 0; p < n; ++p) {
        strongDepth += strong[size_t(p)];
        emphasisDepth += emphasis[size_t(p)];
        if (dropped[size_t(p)])
            continue;
        const TextAttributes& a
            = code[size_t(p)] ? traits.plain() : traits.get(strongDepth > 0, emphasisDepth > 0, false);
        if (runAttributes && !runAttributes->isSharedWith(a)) {
            out.append(run, *runAttributes);
            run.clear();
        }
        runAttributes = &a;
        run.append(text[p]);
    }
    if (runAttributes)
        out.append(run, *runAttributes);
    return out;
}

AttributedString readInlineMarkdown(const QString& text, InlineTraits& traits)
{
    if (text.isEmpty())
        return {}; // a list item that opens a fence: Qt's reader makes an empty document of it, and costs one
    if (const auto plain = plainReading(text))
        return AttributedString(plain->toString(), traits.plain());
    // Qt's own Markdown reader (GitHub dialect) stands in for the platform's; only emphasis and strikethrough
    // are kept, every other inline meaning is dropped.
    AttributedString out;
    for (const MarkdownPiece& piece : markdownPieces(text)) {
        // A later piece is read after a word of its own, so what it starts with reads as inside a paragraph
        // (no heading, list or quote); the word is taken off again.
        const QString lead = piece.from == 0 ? QString() : u"x "_qs;
        const QString source = lead + text.mid(piece.from, piece.to - piece.from);
        AttributedString part;
        bool emptyDocument = false;
        if (auto read = emphasisReading(source, traits)) {
            part = std::move(*read);
        } else {
            QTextDocument doc;
            readMarkdown(source, doc);
            appendReadMarkdown(doc, traits, part);
            emptyDocument = doc.isEmpty();
        }
        if (!lead.isEmpty()) {
            const int skip = part.string().startsWith(lead) ? 2 : part.string().startsWith(u'x') ? 1 : 0;
            part = part.substring(TextRange(skip, part.length() - skip));
        }
        if (emptyDocument && part.length() == 0 && !source.isEmpty())
            part.append(source.mid(lead.size()), traits.plain());
        out.append(part);
        if (piece.spaceAfter)
            out.append(u" "_qs, traits.plain());
    }
    return out;
}

} // namespace

AttributedString ReaderStretchStyle::inlineMarkdownAttributedString(
    const QString& text, const QFont& baseFont, const QColor& color)
{
    InlineTraits traits(baseFont, color);
    return readInlineMarkdown(text, traits);
}

namespace {

void appendBlock(const NoteBlock& block, const NoteBlock* previous, qint64 blockIndex, const NoteFindModel& find,
    const QColor& ink, const QColor& soft, StyleCache& cache, AttributedString& out,
    std::vector<ReaderStretchStyle::Mark>* marks)
{
    using Style = ReaderStretchStyle;
    const double gap = previous ? Style::declaredGap(*previous, block) : Style::declaredGap(std::nullopt, block);
    const auto sink = [&] { return MarkSink {marks, out.length()}; };
    const FontKey body {16};
    ParagraphStyle style;
    style.lineSpacing = 8;
    style.paragraphSpacingBefore = gap;
    const auto plainParagraph = [&](const FontKey& font) {
        ParagraphOut to(style, cache, out);
        to.finish(font);
    };

    auto heading = [&](const QString& text, double size, double lineHeight) {
        const FontKey font {size, QFont::DemiBold};
        ParagraphStyle h;
        h.minimumLineHeight = h.maximumLineHeight = lineHeight;
        h.paragraphSpacingBefore = gap;
        ParagraphOut to(h, cache, out);
        appendRun(
            NoteBlockParser::removingWikilinkBrackets(text), font, ink, blockIndex, find, cache, to, false, 0, sink());
        to.finish(font);
    };
    auto marker = [&](const QString& markerText, double markerSize, const QString& text) {
        const FontKey markerFont {markerSize, QFont::Black};
        const Style::MarkerInk colours {ink, soft};
        // Wrapped lines start where the text after the marker does.
        style.firstLineHeadIndent = 0;
        style.headIndent = markerWidth(markerText, cache.font(markerFont));
        ParagraphOut to(style, cache, out);
        to.append(markerText, cache.plain(markerFont, colours.soft));
        appendRun(NoteBlockParser::removingWikilinkBrackets(text), body, colours.ink, blockIndex, find, cache, to, true,
            0, sink());
        to.finish(body);
    };

    switch (block.kind()) {
    case NoteBlock::Kind::h1:
        return heading(block.as<NoteBlock::H1>()->text, 30, 39);
    case NoteBlock::Kind::h2:
        return heading(block.as<NoteBlock::H2>()->text, 24, 31);
    case NoteBlock::Kind::h3:
        return heading(block.as<NoteBlock::H3>()->text, 20, 26);
    case NoteBlock::Kind::bullet:
        return marker(u"\u2022  "_qs, 15, block.as<NoteBlock::Bullet>()->text);
    case NoteBlock::Kind::ordered: {
        const auto* o = block.as<NoteBlock::Ordered>();
        return marker(QString::number(o->ordinal) + u".  "_qs, 14, o->text);
    }
    case NoteBlock::Kind::quote: {
        const QString& text = block.as<NoteBlock::Quote>()->text;
        const QString line = u"> "_qs + text;
        style.firstLineHeadIndent = style.headIndent = 14;
        ParagraphOut to(style, cache, out);
        if (const auto callout = CalloutBlock::parse(line)) {
            const FontKey semibold {16, QFont::DemiBold};
            if (const auto icon = MarkdownGlyphLayoutManager::calloutIcon(callout->type, false)) {
                TextAttributes a = cache.plain(semibold, MarkdownGlyphLayoutManager::calloutTint(callout->type));
                a.setValue(Style::attachmentKey, QVariant::fromValue(*icon));
                to.append(QString(QChar(attachmentCharacter)), a);
                to.append(u"  "_qs, cache.plain(semibold, ink));
            }
            // Find offsets count in the whole quote text; the title starts after the type tag.
            const qint64 titleOffset = qint64(CalloutBlock::titleStart(line).value_or(2)) - 2;
            appendRun(NoteBlockParser::removingWikilinkBrackets(callout->title), semibold, ink, blockIndex, find, cache,
                to, true, titleOffset, sink());
            return to.finish(semibold);
        }
        appendRun(
            NoteBlockParser::removingWikilinkBrackets(text), body, soft, blockIndex, find, cache, to, true, 0, sink());
        return to.finish(body);
    }
    case NoteBlock::Kind::para: {
        ParagraphOut to(style, cache, out);
        appendRun(NoteBlockParser::removingWikilinkBrackets(block.as<NoteBlock::Para>()->text), body, ink, blockIndex,
            find, cache, to, true, 0, sink());
        return to.finish(body);
    }
    case NoteBlock::Kind::code: {
        const QString& text = block.as<NoteBlock::Code>()->text;
        const FontKey mono {16, QFont::Normal, true};
        QColor colour = soft;
        if (text.startsWith(u"```"_qs) || text.startsWith(u"~~~"_qs))
            colour.setAlphaF(soft.alphaF() * 0.55);
        ParagraphOut to(style, cache, out);
        to.append(text, cache.plain(mono, colour));
        return to.finish(mono);
    }
    case NoteBlock::Kind::space:
        return plainParagraph(body);
    case NoteBlock::Kind::todo:
    case NoteBlock::Kind::image:
    case NoteBlock::Kind::attachment:
    case NoteBlock::Kind::table:
    case NoteBlock::Kind::divider:
        return;
    }
}

} // namespace

void ReaderStretchStyle::append(const NoteBlock& block, const std::optional<NoteBlock>& previous, qint64 blockIndex,
    const NoteFindModel& find, const QColor& ink, const QColor& soft, TextStorage& to)
{
    AttributedString paragraph;
    StyleCache cache;
    appendBlock(block, previous ? &*previous : nullptr, blockIndex, find, ink, soft, cache, paragraph, nullptr);
    to.replaceCharacters(TextRange(to.length(), 0), paragraph);
}

AttributedString ReaderStretchStyle::build(const std::vector<NoteBlock>& blocks, qint64 startIndex,
    const NoteFindModel& find, const QColor& ink, const QColor& soft)
{
    AttributedString out;
    StyleCache cache;
    for (size_t i = 0; i < blocks.size(); ++i)
        appendBlock(
            blocks[i], i == 0 ? nullptr : &blocks[i - 1], startIndex + qint64(i), find, ink, soft, cache, out, nullptr);
    return out;
}

ReaderStretchStyle::Marked ReaderStretchStyle::buildMarked(const std::vector<NoteBlock>& blocks, qint64 startIndex,
    const NoteFindModel& find, const QColor& ink, const QColor& soft)
{
    return buildMarkedRange(blocks, 0, blocks.size(), startIndex, find, ink, soft);
}

ReaderStretchStyle::Marked ReaderStretchStyle::buildMarkedRange(const std::vector<NoteBlock>& blocks, size_t from,
    size_t to, qint64 startIndex, const NoteFindModel& find, const QColor& ink, const QColor& soft, int stopAfterChars)
{
    Marked out;
    StyleCache cache;
    to = std::min(to, blocks.size());
    size_t i = from;
    while (i < to && out.text.length() < stopAfterChars) {
        appendBlock(blocks[i], i == 0 ? nullptr : &blocks[i - 1], startIndex + qint64(i), find, ink, soft, cache,
            out.text, &out.marks);
        ++i;
    }
    out.to = i;
    return out;
}

TextAttributes ReaderStretchStyle::markAttributes(bool current)
{
    QColor background = Brand::yellow();
    if (!current)
        background.setAlphaF(0.35);
    TextAttributes a;
    a.setBackgroundColor(background);
    a.setForegroundColor(Brand::ink());
    return a;
}

} // namespace tollvane
