#include "speech/DictationChunking.h"

#include <QStringList>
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
