#include "testing/SpeechFixtures.h"
#include "testing/BuildTree.h"
#include "testing/TestEnv.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <vector>

namespace tollvane::test {

namespace {

bool run(const QString& program, const QStringList& args, QString* error)
{
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        if (error)
            *error = program + QStringLiteral(" is not installed (scripts/install-deps.sh installs it)");
        return false;
    }
    QProcess p;
    p.start(program, args);
    const bool ok = p.waitForFinished(test::scaledMs(60000)) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok && error)
        *error
            = QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(p.readAllStandardError()).trimmed());
    return ok;
}

} // namespace

QList<SpeechSentence> speechSentences(QString* error)
{
    QFile file(QDir(sourceRoot()).filePath(QStringLiteral("testing/data/speech-sentences.tsv")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (error)
            *error = QStringLiteral("cannot read %1").arg(file.fileName());
        return {};
    }
    QList<SpeechSentence> sentences;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() == 2)
            sentences.append({fields[0].trimmed(), fields[1].trimmed()});
    }
    return sentences;
}

bool canSpeak(const QString& voice, QString* whyNot)
{
    if (QStandardPaths::findExecutable(QStringLiteral("flite")).isEmpty()) {
        if (whyNot)
            *whyNot = QStringLiteral("flite is not installed (scripts/install-deps.sh installs it)");
        return false;
    }
    QProcess p;
    p.start(QStringLiteral("flite"), {QStringLiteral("-lv")});
    p.waitForFinished(10000);
    const QStringList voices = QString::fromUtf8(p.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
    if (!voices.contains(voice)) {
        if (whyNot)
            *whyNot = QStringLiteral("flite has no voice \"%1\"").arg(voice);
        return false;
    }
    return true;
}

bool speak(const QString& text, const QString& voice, const QString& wavPath, QString* error)
{
    return run(QStringLiteral("flite"),
        {QStringLiteral("-voice"), voice, QStringLiteral("-t"), text, QStringLiteral("-o"), wavPath}, error);
}

bool sox(const QStringList& args, QString* error)
{
    return run(QStringLiteral("sox"), args, error);
}

QStringList normalizedWords(const QString& text)
{
    static const QRegularExpression nonWord(QStringLiteral("[^a-z0-9' ]+"));
    QString lower = text.toLower();
    lower.replace(nonWord, QStringLiteral(" "));
    QStringList words;
    for (const QString& w : lower.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        QString trimmed = w;
        while (trimmed.startsWith(QLatin1Char('\'')))
            trimmed.remove(0, 1);
        while (trimmed.endsWith(QLatin1Char('\'')))
            trimmed.chop(1);
        if (!trimmed.isEmpty())
            words.append(trimmed);
    }
    return words;
}

bool sharesFourWords(const QString& text, const QString& other)
{
    const QStringList words = normalizedWords(other);
    const QString haystack = QLatin1Char(' ') + normalizedWords(text).join(u' ') + QLatin1Char(' ');
    for (qsizetype i = 0; i + 4 <= words.size(); ++i)
        if (haystack.contains(QLatin1Char(' ') + words.mid(i, 4).join(u' ') + QLatin1Char(' ')))
            return true;
    return false;
}

double wordErrorRate(const QString& reference, const QString& hypothesis)
{
    const QStringList ref = normalizedWords(reference);
    const QStringList hyp = normalizedWords(hypothesis);
    if (ref.isEmpty())
        return hyp.isEmpty() ? 0.0 : 1.0;
    // One row of the edit-distance table at a time: substitutions, insertions and deletions all cost one.
    std::vector<int> prev(size_t(hyp.size()) + 1), cur(prev.size());
    for (size_t j = 0; j < prev.size(); ++j)
        prev[j] = int(j);
    for (qsizetype i = 1; i <= ref.size(); ++i) {
        cur[0] = int(i);
        for (qsizetype j = 1; j <= hyp.size(); ++j) {
            const int sub = prev[size_t(j - 1)] + (ref[i - 1] == hyp[j - 1] ? 0 : 1);
            cur[size_t(j)] = std::min({sub, prev[size_t(j)] + 1, cur[size_t(j - 1)] + 1});
        }
        std::swap(prev, cur);
    }
    return double(prev[size_t(hyp.size())]) / double(ref.size());
}

} // namespace tollvane::test
