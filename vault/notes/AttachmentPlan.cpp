#include "vault/notes/AttachmentPlan.h"

#include "diagnostics/DateFormatter.h"
#include "diagnostics/MarrowbeckDateFormat.h"
#include "vault/VaultText.h"
#include "vault/notes/NoteNameText.h"

namespace tollvane {

namespace {

bool isInvalid(QChar c)
{
    return AttachmentPlan::invalidCharacters.contains(c) || c.category() == QChar::Other_Control;
}

// The line of `text` that holds `pos`: its end after the line feed, and whether it has one.
std::pair<qsizetype, bool> lineEnd(const QString& text, qsizetype pos)
{
    const qsizetype feed = text.indexOf(QLatin1Char('\n'), pos);
    if (feed < 0)
        return {text.size(), false};
    return {feed + 1, true};
}

qsizetype clamp(qsizetype value, qsizetype low, qsizetype high)
{
    return std::max(low, std::min(value, high));
}

qsizetype adjustedForTableComments(
    const QString& text, qsizetype offset, const AttachmentEmbed::MetaCommentLineEnd& metaLineEnd)
{
    offset = clamp(offset, 0, text.size());
    if (metaLineEnd) {
        if (const auto end = metaLineEnd(text, offset))
            offset = clamp(*end, 0, text.size());
    }
    return offset;
}

} // namespace

const QString AttachmentPlan::invalidCharacters = QStringLiteral("/\\:*?\"<>|");

std::pair<QString, QString> AttachmentPlan::splitExtension(const QString& name)
{
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash + 1 || dot == name.size() - 1)
        return {QString(), name};
    return {name.mid(dot + 1), name.left(dot)};
}

QString AttachmentPlan::sanitizedExtension(const QString& extension)
{
    QString out;
    for (QChar c : extension) {
        if (!isInvalid(c))
            out += c;
    }
    return out;
}

QString AttachmentPlan::sanitizedStem(const QString& stem)
{
    QString spaced;
    spaced.reserve(stem.size());
    for (QChar c : stem)
        spaced += (isInvalid(c) || c == u'\n') ? QChar(u' ') : c;
    QStringList kept;
    for (QString piece : spaced.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        while (piece.contains(QLatin1String("..")))
            piece.replace(QLatin1String(".."), QLatin1String("."));
        qsizetype b = 0, e = piece.size();
        while (b < e && piece[b] == u'.')
            ++b;
        while (e > b && piece[e - 1] == u'.')
            --e;
        piece = piece.mid(b, e - b);
        if (!piece.isEmpty())
            kept << piece;
    }
    return NoteNameText::fittingBytes(
        NoteNameText::firstCharacters(kept.join(QLatin1Char(' ')), 80), NoteNameText::stemByteLimit);
}

QString AttachmentPlan::datedFallbackStem(const QDateTime& now)
{
    return QStringLiteral("attachment ")
        + MarrowbeckDateFormat::fmt(QStringLiteral("yyyy-MM-dd"), QTimeZone::utc()).string(now);
}

QString AttachmentPlan::filename(const QString& stem, const QString& extension)
{
    return extension.isEmpty() ? stem : stem + QLatin1Char('.') + extension;
}

QString AttachmentPlan::destination(
    const QString& originalFilename, const QSet<QString>& existing, const QDateTime& now)
{
    const auto [rawExtension, rest] = splitExtension(originalFilename);
    const QString extension = sanitizedExtension(rawExtension);
    QString stem = sanitizedStem(rest);
    if (stem.isEmpty())
        stem = datedFallbackStem(now);
    QSet<QString> taken;
    for (const QString& name : existing)
        taken.insert(name.toLower());
    QString candidate = filename(stem, extension);
    for (int n = 2; taken.contains(candidate.toLower()); ++n)
        candidate = filename(stem + QLatin1Char(' ') + QString::number(n), extension);
    return candidate;
}

QString AttachmentEmbed::embed(const QString& name)
{
    return QStringLiteral("![[") + name + QStringLiteral("]]");
}

QString AttachmentEmbed::joined(const QStringList& names)
{
    QStringList embeds;
    for (const QString& name : names)
        embeds << embed(name);
    return embeds.join(QLatin1Char('\n'));
}

QString AttachmentEmbed::appendedBody(const QString& body, const QStringList& names)
{
    if (names.isEmpty())
        return body;
    const QString trimmed = VaultText::trimWhite(body).toString();
    if (trimmed.isEmpty())
        return joined(names) + QLatin1Char('\n');
    return trimmed + QStringLiteral("\n\n") + joined(names) + QLatin1Char('\n');
}

QString AttachmentEmbed::insertedBody(
    const QString& body, const QStringList& names, qsizetype offset, const MetaCommentLineEnd& metaLineEnd)
{
    if (names.isEmpty())
        return body;
    const QString block = joined(names) + QLatin1Char('\n');
    if (body.isEmpty())
        return block;
    const qsizetype at = adjustedForTableComments(body, offset, metaLineEnd);
    const auto [end, terminated] = lineEnd(body, at);
    return body.left(end) + (terminated ? QString() : QStringLiteral("\n")) + block + body.mid(end);
}

std::optional<std::pair<QString, qsizetype>> AttachmentEmbed::editorDropInsertion(
    const QString& text, const QStringList& names, qsizetype offset, const MetaCommentLineEnd& metaLineEnd)
{
    if (names.isEmpty())
        return std::nullopt;
    if (text.isEmpty()) {
        const QString inserted = joined(names) + QLatin1Char('\n');
        return std::make_pair(inserted, inserted.size());
    }
    const qsizetype at = adjustedForTableComments(text, offset, metaLineEnd);
    const auto [end, terminated] = lineEnd(text, at);
    const QString inserted = (terminated ? QString() : QStringLiteral("\n")) + joined(names) + QStringLiteral("\n\n");
    return std::make_pair(text.left(end) + inserted + text.mid(end), end + inserted.size() - 1);
}

bool AttachmentResolver::isSafe(const QString& name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QLatin1String("..")) || name.startsWith(QLatin1Char('.')))
        return false;
    return !AttachmentPlan::splitExtension(name).second.isEmpty();
}

std::optional<QString> AttachmentResolver::url(const QString& name, const std::optional<QString>& vaultRoot)
{
    if (!vaultRoot || vaultRoot->isEmpty() || !isSafe(name))
        return std::nullopt;
    QString root = *vaultRoot;
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    return root + QStringLiteral("attachments/") + name;
}

QSizeF AttachmentImageSize::display(const QSizeF& natural, double columnWidth, double maxHeight)
{
    const double w = natural.width(), h = natural.height();
    if (w <= 0 || h <= 0 || columnWidth <= 0 || maxHeight <= 0)
        return QSizeF(0, 0);
    const double width = std::min(columnWidth, w);
    const double scale = width / w;
    if (h * scale > maxHeight)
        return QSizeF(std::min(columnWidth, w * maxHeight / h), maxHeight);
    return QSizeF(width, h * scale);
}

QString ClipboardImagePaste::pastedImageName(const QDateTime& now, const QTimeZone& timeZone)
{
    return QStringLiteral("Pasted image ")
        + MarrowbeckDateFormat::fmt(QStringLiteral("yyyy-MM-dd HH-mm-ss"), timeZone).string(now)
        + QStringLiteral(".png");
}

std::pair<QString, qsizetype> ClipboardImagePaste::insertEmbed(
    const QString& text, qsizetype caretLocation, const QString& name)
{
    const qsizetype caret = clamp(caretLocation, 0, text.size());
    const QString embedText = AttachmentEmbed::embed(name);
    qsizetype start = caret, end = caret;
    qsizetype lineStart = 0;
    for (QStringView line : QStringView(text).split(u'\n')) {
        const qsizetype lineEndAt = lineStart + line.size();
        if (lineStart <= caret && caret <= lineEndAt) {
            start = lineStart;
            end = lineEndAt;
            break;
        }
        lineStart = lineEndAt + 1;
    }
    if (end > start) {
        const QString inserted = QStringLiteral("\n") + embedText + QStringLiteral("\n");
        return {text.left(end) + inserted + text.mid(end), end + inserted.size()};
    }
    const QString inserted = embedText + QStringLiteral("\n");
    return {text.left(start) + inserted + text.mid(start), start + inserted.size()};
}

} // namespace tollvane
