#include "speech/TranscriptArtifactFilter.h"
#include "foundation/TextChars.h"

#include "packages/KlavonKit/KlavonText/TextCharacters.h"

#include <array>

namespace tollvane {

using klavon::TextCharacters;

namespace {

const std::array<const char*, 4> kCoarseMarkers = {"watching", "subscribe", "next video", "next one"};

const QStringList& outroPhrases()
{
    static const QStringList phrases = {
        QStringLiteral("thanks for watching"),
        QStringLiteral("thank you for watching"),
        QStringLiteral("thanks for watching, see you next time"),
        QStringLiteral("don't forget to like and subscribe"),
        QStringLiteral("like and subscribe"),
        QStringLiteral("please subscribe"),
        QStringLiteral("see you in the next video"),
        QStringLiteral("see you in the next one"),
    };
    return phrases;
}

const QStringList& audienceTokens()
{
    static const QStringList tokens = {
        QStringLiteral("video"),
        QStringLiteral("videos"),
        QStringLiteral("channel"),
        QStringLiteral("subscribe"),
        QStringLiteral("subscriber"),
        QStringLiteral("subscribers"),
        QStringLiteral("viewers"),
    };
    return tokens;
}

const std::array<const char*, 6> kDiscourseMarkers = {"so", "and", "okay", "well", "um", "uh"};

QString straightApostrophes(QString s)
{
    return s.replace(QChar(0x2019), QLatin1Char('\''));
}

bool isTerminatorCharacter(QChar c)
{
    return c == u'.' || c == u'!' || c == u'?' || c == QChar(0x2026);
}


bool isBlankLine(const QString& line)
{
    for (QChar c : line) {
        if (c != u' ' && c != u'\t')
            return false;
    }
    return true;
}

QString trimmedTrailingWhitespace(const QString& s)
{
    qsizetype to = s.size();
    while (to > 0 && s.at(to - 1).isSpace())
        --to;
    return s.left(to);
}

// The comparison form of a sentence.
QString normalized(const QString& sentence)
{
    QString s = straightApostrophes(sentence).trimmed().toLower();
    qsizetype to = s.size();
    while (to > 0 && isTerminatorCharacter(s.at(to - 1)))
        --to;
    s = trimSpacesAndTabs(s.left(to));
    for (const char* marker : kDiscourseMarkers) {
        const QString m = QString::fromLatin1(marker);
        if (s.startsWith(m + QStringLiteral(", "))) {
            s = s.mid(m.size() + 2);
            break;
        }
        if (s.startsWith(m + QLatin1Char(' '))) {
            s = s.mid(m.size() + 1);
            break;
        }
    }
    return s.simplified();
}

// Whole words: maximal runs of letters.
bool containsAudienceToken(const QString& sentence)
{
    const TextCharacters chars(straightApostrophes(sentence).toLower());
    qsizetype i = 0;
    while (i < chars.count()) {
        if (!chars.isLetter(i)) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < chars.count() && chars.isLetter(i))
            ++i;
        if (audienceTokens().contains(chars.mid(start, i)))
            return true;
    }
    return false;
}

} // namespace

bool TranscriptArtifactFilter::isTerminator(QStringView character)
{
    return character.size() == 1 && isTerminatorCharacter(character.at(0));
}

QStringList TranscriptArtifactFilter::splitSentences(const QString& text)
{
    QStringList out;
    const TextCharacters chars(text);
    const qsizetype n = chars.count();
    qsizetype cut = 0;
    qsizetype i = 0;
    while (i < n) {
        if (!isTerminator(chars.at(i))) {
            ++i;
            continue;
        }
        while (i < n && isTerminator(chars.at(i)))
            ++i;
        while (i < n && chars.isSpace(i))
            ++i;
        out.append(chars.mid(cut, i));
        cut = i;
    }
    if (cut < n)
        out.append(chars.mid(cut, n));
    return out;
}

QStringList TranscriptArtifactFilter::audienceWindow(
    qsizetype around, const QStringList& sentences, const std::vector<bool>& isCandidate)
{
    QStringList window;
    if (around > 0 && !isCandidate[size_t(around - 1)])
        window.append(sentences.at(around - 1));
    if (around + 1 < sentences.size() && !isCandidate[size_t(around + 1)])
        window.append(sentences.at(around + 1));
    return window;
}

QString TranscriptArtifactFilter::stripArtifacts(const QString& text)
{
    const QString gate = straightApostrophes(text).toLower();
    bool marked = false;
    for (const char* marker : kCoarseMarkers)
        marked = marked || gate.contains(QString::fromLatin1(marker));
    if (!marked)
        return text;

    const QStringList lines = text.split(QLatin1Char('\n'));
    std::vector<QString> keptText(size_t(lines.size()));
    std::vector<bool> touched(size_t(lines.size()), false);
    bool removedAny = false;
    for (qsizetype l = 0; l < lines.size(); ++l) {
        const QStringList sentences = splitSentences(lines.at(l));
        std::vector<bool> candidate(size_t(sentences.size()));
        for (qsizetype s = 0; s < sentences.size(); ++s)
            candidate[size_t(s)] = outroPhrases().contains(normalized(sentences.at(s)));
        QString kept;
        for (qsizetype s = 0; s < sentences.size(); ++s) {
            bool keep = !candidate[size_t(s)];
            if (!keep) {
                for (const QString& neighbour : audienceWindow(s, sentences, candidate))
                    keep = keep || containsAudienceToken(neighbour);
            }
            if (keep) {
                kept += sentences.at(s);
            } else {
                touched[size_t(l)] = true;
                removedAny = true;
            }
        }
        keptText[size_t(l)] = kept;
    }
    if (!removedAny)
        return text;

    QStringList out;
    std::vector<bool> dropFollowUp(size_t(lines.size()) + 1, false);
    for (qsizetype l = 0; l < lines.size(); ++l) {
        const QString& line = lines.at(l);
        if (!touched[size_t(l)]) {
            if (isBlankLine(line) && dropFollowUp[size_t(l)])
                continue;
            out.append(line);
            continue;
        }
        const QString& kept = keptText[size_t(l)];
        if (!isBlankLine(kept)) {
            out.append(trimmedTrailingWhitespace(kept));
            continue;
        }
        // Removing a sentence never leaves two blank lines in a row.
        const bool nextIsBlankUntouched
            = l + 1 < lines.size() && isBlankLine(lines.at(l + 1)) && !touched[size_t(l) + 1];
        if (!out.isEmpty() && isBlankLine(out.last()) && nextIsBlankUntouched)
            dropFollowUp[size_t(l) + 1] = true;
    }
    const QString result = trimmedTrailingWhitespace(out.join(QLatin1Char('\n')));
    if (result.trimmed().isEmpty())
        return text;
    return result;
}

} // namespace tollvane
