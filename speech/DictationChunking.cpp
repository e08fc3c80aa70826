#include "speech/DictationChunking.h"

#include <QStringList>
#include <algorithm>
#include <vector>

namespace tollvane {

namespace {

struct NormalizedWord {
    QString text;
    qsizetype end = 0; // just after the word's last character
};

bool isLetterOrNumber(QChar c)
{
    return c.isLetter() || c.isNumber();
}

std::vector<NormalizedWord> normalizedWords(const QString& text)
{
    std::vector<NormalizedWord> words;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (isLetterOrNumber(c)) {
            current += c.toLower();
        } else if (!current.isEmpty()) {
            words.push_back({current, i});
            current.clear();
        }
    }
    if (!current.isEmpty())
        words.push_back({current, text.size()});
    return words;
}

} // namespace

int DictationChunking::cutPoint(
    const std::vector<float>& rmsWindow, int samplesPerRms, int maxSamples, int lookbackSamples)
{
    if (maxSamples < 1)
        return 0;
    if (rmsWindow.empty() || samplesPerRms < 1)
        return maxSamples;
    const qsizetype last = std::min<qsizetype>(maxSamples / samplesPerRms, qsizetype(rmsWindow.size()) - 1);
    const qsizetype span = std::max(1, lookbackSamples / samplesPerRms);
    const qsizetype first = std::max<qsizetype>(0, last - span + 1);
    float low = rmsWindow[size_t(first)];
    double sum = 0;
    for (qsizetype i = first; i <= last; ++i) {
        low = std::min(low, rmsWindow[size_t(i)]);
        sum += rmsWindow[size_t(i)];
    }
    const double mean = sum / double(last - first + 1);
    // No clearly quiet point: a hard cut at the limit.
    if (!(mean > 0) || !(double(low) < mean / 2))
        return maxSamples;
    for (qsizetype i = first; i <= last; ++i) {
        if (rmsWindow[size_t(i)] == low)
            return int(samplesPerRms * i);
    }
    return maxSamples;
}

QString DictationChunking::decodeContext(const QString& previousText, int maxChars)
{
    const QString t = previousText.trimmed();
    if (t.size() <= maxChars)
        return t;
    const QString tail = t.right(maxChars);
    const qsizetype space = tail.indexOf(QLatin1Char(' '));
    return space >= 0 ? tail.mid(space + 1) : tail;
}

QString DictationChunking::join(const QStringList& chunks)
{
    QStringList kept;
    for (const QString& chunk : chunks) {
        const QString trimmed = chunk.trimmed();
        if (!trimmed.isEmpty())
            kept.append(trimmed);
    }
    return kept.join(QLatin1Char(' '));
}

QString DictationChunking::biasPrompt(const QString& glossary, const QString& context)
{
    QStringList parts;
    for (const QString& part : {glossary, context})
        if (!part.isEmpty())
            parts.append(part);
    return parts.join(QLatin1Char(' '));
}

QString DictationChunking::strippingEchoedContext(
    const QString& text, const QString& context, int minimumEchoWords, int minimumEchoCharacters)
{
    if (text.isEmpty() || context.isEmpty())
        return text;
    const auto contextWords = normalizedWords(context);
    const auto textWords = normalizedWords(text);
    if (contextWords.empty() || textWords.empty())
        return text;
    const int most = int(std::min(contextWords.size(), textWords.size()));
    int echo = 0;
    for (int k = most; k >= minimumEchoWords && k > 0; --k) {
        bool same = true;
        for (int i = 0; i < k && same; ++i)
            same = contextWords[contextWords.size() - size_t(k) + size_t(i)].text == textWords[size_t(i)].text;
        if (same) {
            echo = k;
            break;
        }
    }
    if (echo == 0)
        return text;
    qsizetype letters = 0;
    for (int i = 0; i < echo; ++i)
        letters += textWords[size_t(i)].text.size();
    if (letters < minimumEchoCharacters)
        return text;
    qsizetype at = textWords[size_t(echo - 1)].end;
    while (at < text.size() && !isLetterOrNumber(text.at(at)))
        ++at;
    return text.mid(at).trimmed();
}

} // namespace tollvane
