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
#include <QTextDocument>
#include <QTextFragment>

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

// Grapheme boundaries of a text as UTF-16 offsets: [0, ..., size].
QList<int> graphemeBoundaries(const QString& text)
{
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

void appendRun(const QString& text, const QFont& font, const QColor& color, qint64 blockIndex, const NoteFindModel& find,
    AttributedString& to, bool inlineMarkdown, qint64 matchShift = 0, MarkSink sink = {})
{
    const QList<NoteFindMatch> matches = find.matchesByBlock().value(blockIndex);
    if (matches.isEmpty()) {
        if (inlineMarkdown)
            to.append(ReaderStretchStyle::inlineMarkdownAttributedString(text, font, color));
        else
            to.append(text, attributes(font, color));
        return;
    }
    // The run is put together in one pass: painting each match into the storage afterwards cost the
    // paragraph's runs for every match.
    const QList<int> bounds = graphemeBoundaries(text);
    const int characters = int(bounds.size()) - 1;
    const auto current = find.currentMatch();
    const TextAttributes plain = attributes(font, color);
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

// Ends a paragraph put together on its own: its line feed, then every run of it takes the paragraph's style.
void finishParagraph(
    AttributedString& paragraph, const QFont& newlineFont, ParagraphStyle style, double gap, AttributedString& to)
{
    paragraph.append(u"\n"_qs, attributes(newlineFont));
    style.paragraphSpacingBefore = gap;
    const QVariant value = QVariant::fromValue(style);
    int at = 0;
    for (const AttributeRun& run : paragraph.runs()) {
        TextAttributes a = run.attributes;
        a.setValue(TextAttributes::paragraphStyleKey, value);
        to.append(paragraph.string().mid(at, run.length), a);
        at += run.length;
    }
}

// The paragraph of one block appended to a stretch's text.
void appendBlock(const NoteBlock& block, const NoteBlock* previous, qint64 blockIndex, const NoteFindModel& find,
    const QColor& ink, const QColor& soft, AttributedString& out, std::vector<ReaderStretchStyle::Mark>* marks);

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

// The emphasis and strikethrough of a document Qt read, appended.
void appendReadMarkdown(const QTextDocument& doc, const QFont& baseFont, const QColor& color, AttributedString& out)
{
    bool firstBlock = true;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (!firstBlock)
            out.append(u" "_qs, attributes(baseFont, color));
        firstBlock = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            const bool bold = format.fontWeight() >= QFont::DemiBold;
            const bool italic = format.fontItalic();
            QFont font = baseFont;
            if (bold)
                font.setWeight(QFont::Bold);
            if (italic)
                font.setItalic(true);
            TextAttributes a = attributes(font, color);
            if (format.fontStrikeOut())
                a.setStrikethrough(1);
            out.append(fragment.text(), a);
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

AttributedString ReaderStretchStyle::inlineMarkdownAttributedString(
    const QString& text, const QFont& baseFont, const QColor& color)
{
    if (const auto plain = plainReading(text))
        return AttributedString(plain->toString(), attributes(baseFont, color));
    // Qt's own Markdown reader (GitHub dialect) stands in for the platform's; only emphasis and strikethrough
    // are kept, every other inline meaning is dropped.
    AttributedString out;
    for (const MarkdownPiece& piece : markdownPieces(text)) {
        // A later piece is read after a word of its own, so what it starts with reads as inside a paragraph
        // (no heading, list or quote); the word is taken off again.
        const QString lead = piece.from == 0 ? QString() : u"x "_qs;
        const QString source = lead + text.mid(piece.from, piece.to - piece.from);
        QTextDocument doc;
        doc.setMarkdown(source, QTextDocument::MarkdownDialectGitHub);
        AttributedString part;
        appendReadMarkdown(doc, baseFont, color, part);
        if (!lead.isEmpty()) {
            const int skip = part.string().startsWith(lead) ? 2 : part.string().startsWith(u'x') ? 1 : 0;
            part = part.substring(TextRange(skip, part.length() - skip));
        }
        if (part.length() == 0 && !source.isEmpty() && doc.isEmpty())
            part.append(source.mid(lead.size()), attributes(baseFont, color));
        out.append(part);
        if (piece.spaceAfter)
            out.append(u" "_qs, attributes(baseFont, color));
    }
    return out;
}

namespace {

void appendBlock(const NoteBlock& block, const NoteBlock* previous, qint64 blockIndex, const NoteFindModel& find,
    const QColor& ink, const QColor& soft, AttributedString& out, std::vector<ReaderStretchStyle::Mark>* marks)
{
    using Style = ReaderStretchStyle;
    const double gap = previous ? Style::declaredGap(*previous, block) : Style::declaredGap(std::nullopt, block);
    AttributedString to;
    const auto sink = [&] { return MarkSink {marks, out.length() + to.length()}; };
    const QFont body = Style::systemFont(16);
    ParagraphStyle style;
    style.lineSpacing = 8;

    auto heading = [&](const QString& text, double size, double lineHeight) {
        const QFont font = Style::systemFont(size, QFont::DemiBold);
        appendRun(NoteBlockParser::removingWikilinkBrackets(text), font, ink, blockIndex, find, to, false, 0, sink());
        ParagraphStyle h;
        h.minimumLineHeight = h.maximumLineHeight = lineHeight;
        finishParagraph(to, font, h, gap, out);
    };
    auto marker = [&](const QString& markerText, double markerSize, const QString& text) {
        const QFont markerFont = Style::systemFont(markerSize, QFont::Black);
        const Style::MarkerInk colours {ink, soft};
        to.append(markerText, attributes(markerFont, colours.soft));
        appendRun(NoteBlockParser::removingWikilinkBrackets(text), body, colours.ink, blockIndex, find, to, true, 0, sink());
        // Wrapped lines start where the text after the marker does.
        style.firstLineHeadIndent = 0;
        style.headIndent = markerWidth(markerText, markerFont);
        finishParagraph(to, body, style, gap, out);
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
        if (const auto callout = CalloutBlock::parse(line)) {
            const QFont semibold = Style::systemFont(16, QFont::DemiBold);
            if (const auto icon = MarkdownGlyphLayoutManager::calloutIcon(callout->type, false)) {
                TextAttributes a = attributes(semibold, MarkdownGlyphLayoutManager::calloutTint(callout->type));
                a.setValue(Style::attachmentKey, QVariant::fromValue(*icon));
                to.append(QString(QChar(attachmentCharacter)), a);
                to.append(u"  "_qs, attributes(semibold, ink));
            }
            // Find offsets count in the whole quote text; the title starts after the type tag.
            const qint64 titleOffset = qint64(CalloutBlock::titleStart(line).value_or(2)) - 2;
            appendRun(NoteBlockParser::removingWikilinkBrackets(callout->title), semibold, ink, blockIndex, find, to,
                true, titleOffset, sink());
            return finishParagraph(to, semibold, style, gap, out);
        }
        appendRun(NoteBlockParser::removingWikilinkBrackets(text), body, soft, blockIndex, find, to, true, 0, sink());
        return finishParagraph(to, body, style, gap, out);
    }
    case NoteBlock::Kind::para:
        appendRun(NoteBlockParser::removingWikilinkBrackets(block.as<NoteBlock::Para>()->text), body, ink, blockIndex,
            find, to, true, 0, sink());
        return finishParagraph(to, body, style, gap, out);
    case NoteBlock::Kind::code: {
        const QString& text = block.as<NoteBlock::Code>()->text;
        const QFont mono = Style::monospacedFont(16);
        QColor colour = soft;
        if (text.startsWith(u"```"_qs) || text.startsWith(u"~~~"_qs))
            colour.setAlphaF(soft.alphaF() * 0.55);
        to.append(text, attributes(mono, colour));
        return finishParagraph(to, mono, style, gap, out);
    }
    case NoteBlock::Kind::space:
        return finishParagraph(to, body, style, gap, out);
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
    appendBlock(block, previous ? &*previous : nullptr, blockIndex, find, ink, soft, paragraph, nullptr);
    to.replaceCharacters(TextRange(to.length(), 0), paragraph);
}

AttributedString ReaderStretchStyle::build(const std::vector<NoteBlock>& blocks, qint64 startIndex,
    const NoteFindModel& find, const QColor& ink, const QColor& soft)
{
    AttributedString out;
    for (size_t i = 0; i < blocks.size(); ++i)
        appendBlock(blocks[i], i == 0 ? nullptr : &blocks[i - 1], startIndex + qint64(i), find, ink, soft, out, nullptr);
    return out;
}

ReaderStretchStyle::Marked ReaderStretchStyle::buildMarked(const std::vector<NoteBlock>& blocks, qint64 startIndex,
    const NoteFindModel& find, const QColor& ink, const QColor& soft)
{
    Marked out;
    for (size_t i = 0; i < blocks.size(); ++i)
        appendBlock(blocks[i], i == 0 ? nullptr : &blocks[i - 1], startIndex + qint64(i), find, ink, soft, out.text,
            &out.marks);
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
