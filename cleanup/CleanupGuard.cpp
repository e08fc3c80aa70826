#include "cleanup/CleanupGuard.h"

#include "packages/KlavonKit/KlavonText/TextCharacters.h"

#include <QRegularExpression>
#include <QStringList>
#include <array>

namespace tollvane {

namespace {

const std::array<const char*, 6> kRefusalMarkers
    = {"I can't", "I cannot", "I'm sorry", "I am sorry", "I won't", "I will not"};

// Lower-cased, without straight apostrophes and right single quotation marks.
QString normalizedForRefusal(const QString& text)
{
    QString s = text.toLower();
    s.remove(QLatin1Char('\''));
    s.remove(QChar(0x2019));
    return s;
}

const QStringList& normalizedRefusalMarkers()
{
    static const QStringList markers = [] {
        QStringList out;
        for (const char* m : kRefusalMarkers)
            out.append(normalizedForRefusal(QString::fromLatin1(m)));
        return out;
    }();
    return markers;
}

const QRegularExpression& leadInPattern()
{
    thread_local const QRegularExpression pattern(
        QStringLiteral(
            R"(^\s*(here('s| is)|this is|below is)[^:]*\b(cleaned|clean|transcript|version|text)\b[^:]*:\s*)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

bool isNewline(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QString stripWholeResponseCodeFence(const QString& s)
{
    const QString t = s.trimmed();
    const QString fence = QStringLiteral("```");
    if (!t.startsWith(fence) || !t.endsWith(fence) || klavon::TextCharacters::countOf(t) <= 6)
        return s;
    QString m = t.mid(3, t.size() - 6);
    qsizetype lineBreak = -1;
    for (qsizetype i = 0; i < m.size(); ++i) {
        if (isNewline(m.at(i))) {
            lineBreak = i;
            break;
        }
    }
    if (lineBreak > 0) {
        const QString firstLine = m.left(lineBreak);
        bool hasWhitespace = false;
        for (QChar c : firstLine)
            hasWhitespace = hasWhitespace || c.isSpace();
        if (!hasWhitespace) {
            qsizetype after = lineBreak + 1;
            if (m.at(lineBreak) == u'\r' && after < m.size() && m.at(after) == u'\n')
                ++after; // CR LF is one line break
            m = m.mid(after);
        }
    }
    return m.trimmed();
}

qsizetype wordCount(const QString& text)
{
    qsizetype count = 0;
    bool inWord = false;
    for (QChar c : text) {
        if (c.isSpace()) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++count;
        }
    }
    return count;
}

} // namespace

CleanupGuard::Verdict CleanupGuard::verdict(const QString& candidate, const QString& raw)
{
    QString text = candidate;
    const QRegularExpressionMatch leadIn = leadInPattern().match(text);
    if (leadIn.hasMatch())
        text = text.mid(leadIn.capturedEnd());
    text = stripWholeResponseCodeFence(text).trimmed();
    if (text.isEmpty())
        return {raw, true};

    const QString normalized = normalizedForRefusal(text);
    for (const QString& marker : normalizedRefusalMarkers()) {
        if (!normalized.startsWith(marker))
            continue;
        // A refusal the speaker said themselves is kept for the growth test.
        const QString rawNormalized = normalizedForRefusal(raw);
        bool spoken = false;
        for (const QString& m : normalizedRefusalMarkers())
            spoken = spoken || rawNormalized.contains(m);
        if (!spoken)
            return {raw, true};
        break;
    }

    const qsizetype rawWords = wordCount(raw);
    const qsizetype limit = std::max<qsizetype>(rawWords + 3, qsizetype(double(rawWords) * 1.5));
    if (wordCount(text) > limit)
        return {raw, true};
    return {text, false};
}

} // namespace tollvane
