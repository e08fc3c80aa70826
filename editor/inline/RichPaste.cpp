#include "editor/inline/RichPaste.h"

#include "editor/inline/PasteHygiene.h"
#include "editor/inline/RtfToHtml.h"
#include "editor/markdown/EditorPasteboard.h"

#include <QMimeData>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextDocument>

namespace tollvane {

namespace {

std::optional<QString> utf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The converter writes a word processor's list items as a bullet character and spaces before the text: they become
// Markdown items, with an empty line after the list so the next paragraph is not read into its last item.
QString wordProcessorBullets(const QString& markdown)
{
    static const QRegularExpression bullet(
        QStringLiteral("^[ \\t\\x{00A0}]*[\\x{2022}\\x{25E6}\\x{25AA}\\x{2023}\\x{00B7}][ \\t\\x{00A0}]+"));
    QStringList out;
    bool inList = false;
    for (const QString& line : markdown.split(u'\n')) {
        const QRegularExpressionMatch m = bullet.match(line);
        if (m.hasMatch()) {
            out << u"- "_qs + line.mid(m.capturedEnd());
            inList = true;
            continue;
        }
        if (inList && !line.trimmed().isEmpty())
            out << QString();
        inList = false;
        out << line;
    }
    return out.join(u'\n');
}

} // namespace

std::optional<QString> RichPaste::markdown(const QMimeData& data)
{
    const bool hasHtml = data.hasFormat(u"text/html"_qs);
    const bool hasRich = data.hasFormat(u"text/rtf"_qs) || data.hasFormat(u"application/rtf"_qs);
    if (!hasHtml && !hasRich)
        return std::nullopt;
    if (hasHtml) {
        if (const auto html = utf8(data.data(u"text/html"_qs)))
            if (auto md = PasteHygiene::markdown(*html))
                return md;
    }
    // Rich text only (a word processor, many mail programs): read as the HTML it converts to.
    std::optional<QString> rtfHtml;
    if (!hasHtml && hasRich) {
        rtfHtml = RtfToHtml::fromClipboard(data);
        if (rtfHtml)
            if (auto md = PasteHygiene::markdown(*rtfHtml))
                return wordProcessorBullets(*md);
    }
    if (data.hasText()) {
        const QString plain = data.text();
        if (auto list = PasteHygiene::normalizedList(plain))
            return list;
        if (auto table = PasteHygiene::gfmTable(plain))
            return table;
    }
    // Rich text as HTML, read by the editor's pasteboard reader (which loads no remote resource).
    if (rtfHtml) {
        QTextDocument document;
        document.setHtml(*rtfHtml);
        const QString md = PasteHygiene::markdown(document);
        if (!document.isEmpty() && md != document.toPlainText())
            return md;
        return std::nullopt;
    }
    if (const auto document = EditorPasteboard::attributed(data)) {
        const QString md = PasteHygiene::markdown(*document);
        if (md != document->toPlainText())
            return md;
    }
    return std::nullopt;
}

} // namespace tollvane
