#include "reader/views/NoteExportPDF.h"
#include <QFileInfo>
#include <QRegularExpression>

#include "editor/text/AttributedString.h"
#include "editor/text/TextContainer.h"
#include "editor/text/TextStorage.h"
#include "markdown/NoteBlockParser.h"
#include "markdown/TableOfContents.h"
#include "reader/ReaderStretch.h"
#include "reader/views/ReaderStretchStyle.h"
#include "reader/views/ReaderStretchView.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace tollvane {

namespace {

int characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    while (finder.toNextBoundary() > 0)
        ++n;
    return n;
}

QString padded(const QString& text, int width)
{
    return text + QString(std::max(0, width - characterCount(text)), u' ');
}

QString capitalized(const QString& text)
{
    QString out = text.toLower();
    bool atWordStart = true;
    for (QChar& c : out) {
        if (c.isSpace()) {
            atWordStart = true;
        } else if (atWordStart) {
            c = c.toUpper();
            atWordStart = false;
        }
    }
    return out;
}

} // namespace

const QString& NoteExportPDF::dividerRule()
{
    static const QString rule(32, QChar(0x2500));
    return rule;
}

QList<QString> NoteExportPDF::tableLines(const QList<QString>& header, const QList<QList<QString>>& rows)
{
    QList<QList<QString>> kept;
    if (!header.isEmpty())
        kept.push_back(header);
    for (const auto& row : rows)
        if (!row.isEmpty())
            kept.push_back(row);
    if (kept.isEmpty())
        return {};
    int columns = 0;
    for (const auto& row : kept)
        columns = std::max(columns, int(row.size()));
    if (columns < 1)
        return {};
    QList<int> widths(columns, 0);
    for (const auto& row : kept)
        for (int c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], characterCount(row[c]));
    auto line = [&](const QList<QString>& cells) {
        QStringList parts;
        for (int c = 0; c < columns; ++c)
            parts.push_back(padded(c < cells.size() ? cells[c] : QString(), widths[c]));
        return u"| "_qs + parts.join(u" | "_qs) + u" |"_qs;
    };
    QStringList runs;
    for (int w : widths)
        runs.push_back(QString(w + 2, u'-'));
    QList<QString> out;
    if (!header.isEmpty()) {
        out.push_back(line(header));
        out.push_back(u"|"_qs + runs.join(u'|') + u"|"_qs);
    }
    for (const auto& row : rows)
        out.push_back(line(row));
    return out;
}

std::vector<NoteBlock> NoteExportPDF::tableOfContentsBlocks(const std::vector<NoteBlock>& blocks)
{
    const auto entries = TableOfContents::entries(blocks);
    if (entries.empty())
        return {NoteBlock::Para {u"No headings yet"_qs}};
    std::vector<NoteBlock> out {NoteBlock::H3 {u"Table of contents"_qs}};
    for (const auto& e : entries)
        out.push_back(NoteBlock::Bullet {QString(4 * e.depth, u' ') + e.title});
    return out;
}

namespace {

// A line's Markdown pictures by name, and alias links by their alias: a picture's inline form drew an empty gap
// in print, and an alias link printed its target and its bar.
QString printableText(const QString& text)
{
    if (!text.contains(u'[') )
        return text;
    static const QRegularExpression picture(u"!\\[([^\\]]*)\\]\\(([^)\\s]*)[^)]*\\)"_qs);
    static const QRegularExpression alias(u"\\[\\[[^\\]|\\n]*\\|([^\\]\\n]+)\\]\\]"_qs);
    QString out = text;
    QRegularExpressionMatch m;
    for (qsizetype from = 0; (m = picture.match(out, from)).hasMatch();) {
        const QString alt = m.captured(1).trimmed();
        const QString name = alt.isEmpty() ? QFileInfo(m.captured(2)).fileName() : alt;
        const QString shown = u"Image: "_qs + name;
        out.replace(m.capturedStart(), m.capturedLength(), shown);
        from = m.capturedStart() + shown.size();
    }
    out.replace(alias, u"[[\\1]]"_qs);
    return out;
}

// An embed without a file extension names a note (a section of it after "#"), not a file.
std::optional<QString> embeddedNote(const QString& name)
{
    const QString note = name.section(u'#', 0, 0);
    if (note.isEmpty() || !NoteBlockParser::pathExtension(note).isEmpty())
        return std::nullopt;
    const QString section = name.section(u'#', 1);
    return section.isEmpty() ? note : note + u" \u203A "_qs + section;
}

} // namespace

std::vector<NoteBlock> NoteExportPDF::flatten(const std::vector<NoteBlock>& blocks)
{
    std::vector<NoteBlock> out;
    for (const NoteBlock& block : blocks) {
        if (const auto* para = block.as<NoteBlock::Para>(); para && !ReaderStretch::isTableOfContentsMarker(block)) {
            out.push_back(NoteBlock::Para {printableText(para->text)});
            continue;
        }
        if (const auto* bullet = block.as<NoteBlock::Bullet>()) {
            out.push_back(NoteBlock::Bullet {printableText(bullet->text)});
            continue;
        }
        if (const auto* quote = block.as<NoteBlock::Quote>()) {
            out.push_back(NoteBlock::Quote {printableText(quote->text)});
            continue;
        }
        if (const auto* todo = block.as<NoteBlock::Todo>()) {
            QString text = (todo->done ? u"[x] "_qs : u"[ ] "_qs) + todo->text;
            if (todo->owner && !todo->owner->isEmpty())
                text += u"  "_qs + capitalized(*todo->owner);
            out.push_back(NoteBlock::Para {text});
        } else if (ReaderStretch::isTableOfContentsMarker(block)) {
            for (NoteBlock& b : tableOfContentsBlocks(blocks))
                out.push_back(std::move(b));
        } else if (const auto* image = block.as<NoteBlock::Image>()) {
            out.push_back(NoteBlock::Para {u"Image: "_qs + image->name});
        } else if (const auto* attachment = block.as<NoteBlock::Attachment>()) {
            const auto note = embeddedNote(attachment->name);
            out.push_back(NoteBlock::Para {note ? u"Embedded note: "_qs + *note : u"Attachment: "_qs + attachment->name});
        } else if (const auto* table = block.as<NoteBlock::Table>()) {
            for (const QString& line : tableLines(table->header, table->rows))
                out.push_back(NoteBlock::Code {line});
        } else if (block.kind() == NoteBlock::Kind::divider) {
            out.push_back(NoteBlock::Para {dividerRule()});
        } else {
            out.push_back(block);
        }
    }
    return out;
}

std::vector<NoteExportPDF::Page> NoteExportPDF::paginate(LayoutManager& layout, const QSizeF& contentSize)
{
    std::vector<Page> pages;
    layout.ensureLayoutForTextContainer();
    const int glyphCount = layout.numberOfGlyphs();
    if (glyphCount == 0)
        return {Page {TextRange(0, 0), 0}};
    Page page {TextRange(0, 0), 0};
    bool started = false;
    bool full = false;
    layout.enumerateLineFragmentsForGlyphRange(TextRange(0, glyphCount), [&](const QRectF& rect, const QRectF&, TextRange glyphs) {
        if (!started) {
            page = Page {glyphs, rect.top()};
            started = true;
            return true;
        }
        // A line that does not fit below the page's lines starts the next page.
        if (rect.bottom() - page.top > contentSize.height() && page.glyphs.length > 0) {
            pages.push_back(page);
            if (int(pages.size()) == maximumPages) {
                full = true;
                return false;
            }
            page = Page {glyphs, rect.top()};
            return true;
        }
        page.glyphs = TextRange::fromBounds(page.glyphs.location, glyphs.end());
        return true;
    });
    if (!full)
        pages.push_back(page);
    return pages;
}

QByteArray NoteExportPDF::pdfData(
    const AttributedString& attributed, const PageLayout& pageLayout, const QColor& paper, const QString& title)
{
    TextStorage storage;
    storage.setAttributedString(attributed);
    ReaderLayoutManager layout;
    layout.setTextStorage(&storage);
    const QSizeF content(std::max(1.0, pageLayout.width - 2 * pageLayout.margin),
        std::max(1.0, pageLayout.height - 2 * pageLayout.margin));
    layout.textContainer().setLineFragmentPadding(0);
    layout.textContainer().setWidthTracksTextView(false);
    layout.textContainer().setSize(QSizeF(content.width(), 1e7));
    const std::vector<Page> pages = paginate(layout, content);

    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return {};
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(72); // painter units are points
        writer.setPageLayout(QPageLayout(QPageSize(QSizeF(pageLayout.width, pageLayout.height), QPageSize::Point),
            QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        writer.setCreator(u"Tollvane"_qs);
        writer.setTitle(title);
        QPainter painter;
        if (!painter.begin(&writer))
            return {};
        const QRectF media(0, 0, pageLayout.width, pageLayout.height);
        for (size_t i = 0; i < pages.size(); ++i) {
            if (i > 0 && !writer.newPage())
                return {};
            painter.save();
            painter.fillRect(media, paper);
            painter.setClipRect(QRectF(0, pageLayout.margin, pageLayout.width, content.height()));
            const QPointF origin(pageLayout.margin, pageLayout.margin - pages[i].top);
            layout.drawBackgroundForGlyphRange(painter, pages[i].glyphs, origin);
            layout.drawGlyphsForGlyphRange(painter, pages[i].glyphs, origin);
            painter.restore();
        }
        painter.end();
    }
    buffer.close();
    return bytes;
}

QByteArray NoteExportPDF::exportNote(const QString& body, const QString& title)
{
    const std::vector<NoteBlock> blocks = withTitle(flatten(NoteBlockParser::parse(body)), title);
    const QColor ink(20, 20, 20);
    const QColor soft(74, 72, 68);
    const AttributedString text = ReaderStretchStyle::build(blocks, 0, NoteFindModel(), ink, soft);
    return pdfData(text, PageLayout {}, QColor(255, 255, 252), title.trimmed());
}

std::vector<NoteBlock> NoteExportPDF::withTitle(std::vector<NoteBlock> blocks, const QString& title)
{
    const QString shown = title.trimmed();
    if (shown.isEmpty())
        return blocks;
    const auto first = std::find_if(
        blocks.begin(), blocks.end(), [](const NoteBlock& b) { return b.kind() != NoteBlock::Kind::space; });
    if (first != blocks.end() && first->kind() == NoteBlock::Kind::h1
        && NoteBlockParser::removingWikilinkBrackets(first->as<NoteBlock::H1>()->text)
                .trimmed()
                .compare(shown, Qt::CaseInsensitive)
            == 0)
        return blocks;
    blocks.insert(blocks.begin(), NoteBlock::H1 {shown});
    return blocks;
}

} // namespace tollvane
