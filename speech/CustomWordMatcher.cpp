#include "speech/CustomWordMatcher.h"

#include "packages/KlavonKit/KlavonText/CustomWordMatcher.h"

#include <QFile>
#include <cstdio>

namespace tollvane {

QSet<QString> CustomWordMatcher::readWordList(const QString& path)
{
    QSet<QString> words;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const QByteArray line
            = QStringLiteral("CustomWordMatcher: %1 unavailable — real-word guard disabled\n").arg(path).toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
        return words;
    }
    const QString text = QString::fromUtf8(file.readAll());
    words.reserve(text.count(QLatin1Char('\n')) + 1);
    for (QStringView line : QStringView(text).split(u'\n')) {
        qsizetype from = 0;
        qsizetype to = line.size();
        while (from < to && (line.at(from) == u' ' || line.at(from) == u'\t'))
            ++from;
        while (to > from && (line.at(to - 1) == u' ' || line.at(to - 1) == u'\t'))
            --to;
        if (to > from)
            words.insert(line.mid(from, to - from).toString().toLower());
    }
    return words;
}

const QSet<QString>& CustomWordMatcher::systemDictionary()
{
    static const QSet<QString> words = readWordList(QStringLiteral("/usr/share/dict/words"));
    return words;
}

QString CustomWordMatcher::correct(const QString& text, const QStringList& terms)
{
    if (text.isEmpty() || terms.isEmpty())
        return text;
    return correct(text, terms, [](const QString& word) { return systemDictionary().contains(word.toLower()); });
}

QString CustomWordMatcher::correct(const QString& text, const QStringList& terms, const RealWordTest& isRealWord)
{
    return klavon::CustomWordMatcher::correct(text, terms, isRealWord);
}

} // namespace tollvane
