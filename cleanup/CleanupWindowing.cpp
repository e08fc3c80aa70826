#include "cleanup/CleanupWindowing.h"

#include "packages/KlavonKit/KlavonText/TextCharacters.h"

#include <QHash>
#include <QRegularExpression>

namespace tollvane {

using klavon::TextCharacters;

namespace {

const QRegularExpression& compiled(const QString& pattern)
{
    // The two patterns in use are compiled once per thread; any other pattern is kept as well.
    thread_local QHash<QString, QRegularExpression> cache;
    auto it = cache.find(pattern);
    if (it == cache.end())
        it = cache.insert(pattern, QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption));
    return it.value();
}

std::optional<qsizetype> cutBefore(const TextCharacters& chars, qsizetype from, qsizetype before)
{
    qsizetype pos = std::min(before, chars.count());
    while (pos > from) {
        if (chars.isSpace(pos - 1)) {
            qsizetype k = pos - 1;
            while (k < chars.count() && chars.isSpace(k))
                ++k;
            return k;
        }
        --pos;
    }
    return std::nullopt;
}

// Hard cuts over the characters [from, to) of one text.
void hardCut(
    const TextCharacters& chars, qsizetype from, qsizetype to, int target, int hardCutThreshold, QStringList& out)
{
    if (to - from <= hardCutThreshold) {
        out.append(chars.mid(from, to));
        return;
    }
    qsizetype start = from;
    while (to - start > hardCutThreshold) {
        const std::optional<qsizetype> cut = cutBefore(chars, start, start + target);
        if (!cut)
            break;
        const qsizetype end = std::min(*cut, to);
        out.append(chars.mid(start, end));
        start = end;
    }
    // A cut whose white space runs to the very end leaves nothing to send.
    if (start < to)
        out.append(chars.mid(start, to));
}

QString trailingWhitespace(const QString& s)
{
    qsizetype from = s.size();
    while (from > 0 && s.at(from - 1).isSpace())
        --from;
    return s.mid(from);
}

} // namespace

CleanupWindowing::Sizes CleanupWindowing::sizes(const QString& provider)
{
    if (provider == QLatin1String("ollama") || provider == QLatin1String("builtin"))
        return localSizes;
    if (provider == QLatin1String("claude"))
        return claudeSizes;
    return defaultSizes;
}

QStringList CleanupWindowing::splitOnRegex(const QString& text, const QString& pattern)
{
    QStringList pieces;
    if (text.isEmpty())
        return pieces;
    const QRegularExpression& re = compiled(pattern);
    qsizetype start = 0;
    qsizetype searchFrom = 0;
    while (true) {
        const QRegularExpressionMatch m = re.match(text, searchFrom);
        if (!m.hasMatch()) {
            pieces.append(text.mid(start));
            break;
        }
        const qsizetype end = m.capturedEnd();
        if (end == start) {
            // An empty match cannot end a piece; look further on.
            searchFrom = end + 1;
            if (searchFrom > text.size()) {
                pieces.append(text.mid(start));
                break;
            }
            continue;
        }
        pieces.append(text.mid(start, end - start));
        if (end >= text.size())
            break;
        start = searchFrom = end;
    }
    return pieces;
}

std::optional<qsizetype> CleanupWindowing::lastWhitespaceCutIndex(const QString& s, qsizetype before)
{
    return cutBefore(TextCharacters(s), 0, before);
}

QStringList CleanupWindowing::hardCutIfNeeded(const QString& text, int target, int hardCutThreshold)
{
    const TextCharacters chars(text);
    QStringList out;
    hardCut(chars, 0, chars.count(), target, hardCutThreshold, out);
    return out;
}

QStringList CleanupWindowing::splitOversizedParagraph(const QString& paragraph, int target, int hardCutThreshold)
{
    const QStringList sentences = splitOnRegex(paragraph, sentencePattern());
    if (sentences.size() < 2)
        return hardCutIfNeeded(paragraph, target, hardCutThreshold);
    QStringList out;
    for (const QString& sentence : sentences) {
        if (TextCharacters::countOf(sentence) > hardCutThreshold)
            out.append(hardCutIfNeeded(sentence, target, hardCutThreshold));
        else
            out.append(sentence);
    }
    return out;
}

QStringList CleanupWindowing::group(const QStringList& pieces, int target)
{
    QStringList windows;
    QString current;
    qsizetype currentCount = 0;
    for (const QString& piece : pieces) {
        const qsizetype count = TextCharacters::countOf(piece);
        if (current.isEmpty()) {
            current = piece;
            currentCount = count;
        } else if (currentCount + count <= target) {
            current += piece;
            currentCount += count;
        } else {
            windows.append(current);
            current = piece;
            currentCount = count;
        }
    }
    if (!current.isEmpty())
        windows.append(current);
    return windows;
}

QStringList CleanupWindowing::windows(const QString& text, int target, int threshold, int hardCutThreshold)
{
    if (TextCharacters::countOf(text) <= threshold)
        return {text};
    QStringList pieces;
    for (const QString& paragraph : splitOnRegex(text, paragraphPattern())) {
        if (TextCharacters::countOf(paragraph) <= target)
            pieces.append(paragraph);
        else
            pieces.append(splitOversizedParagraph(paragraph, target, hardCutThreshold));
    }
    return group(pieces, target);
}

CleanupWindowing::Rejoined CleanupWindowing::rejoin(const QStringList& windows, const QList<WindowResult>& cleaned)
{
    Rejoined out;
    for (qsizetype i = 0; i < windows.size(); ++i) {
        const auto* c = i < cleaned.size() ? std::get_if<Cleaned>(&cleaned.at(i)) : nullptr;
        if (c) {
            out.text += c->text;
            out.text += trailingWhitespace(windows.at(i));
        } else {
            out.text += windows.at(i);
            out.fellBack = true;
        }
    }
    return out;
}

CleanupWindowing::Rejoined CleanupWindowing::rejoinWithParagraphBreaks(
    const QStringList& windows, const QList<WindowResult>& cleaned)
{
    Rejoined out;
    QStringList parts;
    for (qsizetype i = 0; i < windows.size(); ++i) {
        const auto* c = i < cleaned.size() ? std::get_if<Cleaned>(&cleaned.at(i)) : nullptr;
        if (c) {
            parts.append(c->text);
        } else {
            parts.append(windows.at(i));
            out.fellBack = true;
        }
    }
    out.text = parts.join(QStringLiteral("\n\n"));
    return out;
}

} // namespace tollvane
