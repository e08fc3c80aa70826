#include "speech/Glossary.h"
#include "foundation/TextChars.h"

#include <QChar>
#include <QMutex>
#include <QRegularExpression>
#include <optional>

namespace tollvane {

namespace {

struct BuiltinTerms {
    QMutex lock;
    std::function<QStringList()> source;
    std::optional<QStringList> loaded;
};

BuiltinTerms& builtinTerms()
{
    static BuiltinTerms terms;
    return terms;
}

bool isAllowedPunctuation(char32_t c)
{
    return c == U'-' || c == U'\'' || c == U'.' || c == U'+' || c == U'#' || c == U'/' || c == U' ';
}

} // namespace

QStringList Glossary::parseCustom(const QString& text)
{
    QStringList out;
    for (const QString& piece : text.split(QRegularExpression(QStringLiteral("[,\n]")))) {
        qsizetype from = 0;
        qsizetype to = piece.size();
        while (from < to && (piece.at(from) == u' ' || piece.at(from) == u'\t'))
            ++from;
        while (to > from && (piece.at(to - 1) == u' ' || piece.at(to - 1) == u'\t'))
            --to;
        if (to > from)
            out.append(piece.mid(from, to - from));
    }
    return out;
}

QString Glossary::whisperPrompt(const QStringList& terms, int maxApproxTokens)
{
    if (terms.isEmpty() || maxApproxTokens < 1)
        return QString();
    QStringList taken;
    int remaining = maxApproxTokens;
    for (const QString& term : terms) {
        const qsizetype bytes = term.toUtf8().size();
        const int cost = int((bytes + 3) / 4) + 1;
        if (cost > remaining)
            break;
        taken.prepend(term);
        remaining -= cost;
    }
    if (taken.isEmpty())
        return QString();
    return taken.join(QStringLiteral(", ")) + QLatin1Char('.');
}

QString Glossary::correctionInstruction(const QStringList& terms)
{
    if (terms.isEmpty())
        return QString();
    return QStringLiteral("\nKnown correct spellings — if the transcript clearly contains a misspelling or "
                          "mis-casing of one of these, correct it to the exact form shown; never force an unrelated "
                          "word to match: ")
        + terms.join(QStringLiteral(", "))
        + QStringLiteral(". Never introduce one of these terms unless it is already recognizably present in the "
                         "transcript in some spoken form — for example, if the transcript reads \"I don't know.\" and "
                         "\"Vanilla Bean\" is on this list, do NOT change it to \"I don't know, Vanilla Bean.\" "
                         "because nothing in the transcript sounds like that term.");
}

bool Glossary::isSpeakable(const QString& term)
{
    for (char32_t c : term.toUcs4()) {
        if (!isAllowedPunctuation(c) && !isLetterMarkOrNumber(c))
            return false;
    }
    return true;
}

QStringList Glossary::builtinTech()
{
    BuiltinTerms& terms = builtinTerms();
    QMutexLocker locker(&terms.lock);
    if (!terms.loaded) {
        // Until the application installs its resource reader there is nothing to load yet.
        if (!terms.source)
            return {};
        terms.loaded = terms.source();
    }
    return *terms.loaded;
}

void Glossary::setBuiltinTermsSource(std::function<QStringList()> source)
{
    BuiltinTerms& terms = builtinTerms();
    QMutexLocker locker(&terms.lock);
    terms.source = std::move(source);
    terms.loaded.reset();
}

} // namespace tollvane
