#include "search/SearchFold.h"

#include "vault/NoteMatching.h"

#include <string>

namespace tollvane {

namespace {

// Case folded, marks dropped after canonical decomposition, composed again: one run of non-ASCII characters.
void appendFoldedRun(QStringView run, std::u16string& out)
{
    const QString decomposed = run.toString().toCaseFolded().normalized(QString::NormalizationForm_D);
    QString kept;
    kept.reserve(decomposed.size());
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        char32_t c = decomposed[i].unicode();
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < decomposed.size() && decomposed[i + 1].isLowSurrogate();
        if (pair)
            c = QChar::surrogateToUcs4(decomposed[i], decomposed[i + 1]);
        if (QChar::category(c) != QChar::Mark_NonSpacing) {
            kept.append(decomposed[i]);
            if (pair)
                kept.append(decomposed[i + 1]);
        }
        if (pair)
            ++i;
    }
    const QString composed = kept.normalized(QString::NormalizationForm_C);
    out.append(reinterpret_cast<const char16_t*>(composed.utf16()), size_t(composed.size()));
}

} // namespace

QString SearchFold::fold(const QString& text)
{
    // ASCII folds to lower case and has no marks; only the runs between ASCII characters take the Unicode way.
    // No ASCII character combines with a following mark once marks are dropped, so runs fold independently.
    std::u16string out;
    out.reserve(size_t(text.size()));
    const QChar* d = text.constData();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const char16_t u = d[i].unicode();
        if (u < 0x80) {
            out.push_back(u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u);
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < n && d[j].unicode() >= 0x80)
            ++j;
        appendFoldedRun(QStringView(d + i, j - i), out);
        i = j;
    }
    return QString::fromUtf16(out.data(), qsizetype(out.size()));
}

QByteArray SearchFold::foldedUtf8(const QString& text)
{
    // Bodies are mostly ASCII: those stretches are lowered byte by byte into place, and only the runs of other
    // characters go through the Unicode fold and an encoding of their own.
    QByteArray out;
    out.reserve(text.size());
    const char16_t* d = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    std::u16string run;
    for (qsizetype i = 0; i < n;) {
        qsizetype j = i;
        while (j < n && d[j] < 0x80)
            ++j;
        if (j > i) {
            const qsizetype at = out.size();
            out.resize(at + (j - i));
            char* p = out.data() + at;
            for (qsizetype k = i; k < j; ++k) {
                const char16_t u = d[k];
                *p++ = char(u >= u'A' && u <= u'Z' ? u + 32 : u);
            }
            i = j;
        }
        if (i >= n)
            break;
        while (j < n && d[j] >= 0x80)
            ++j;
        run.clear();
        appendFoldedRun(QStringView(d + i, j - i), run);
        out.append(QStringView(run.data(), qsizetype(run.size())).toUtf8());
        i = j;
    }
    // A body with other characters grew past its first reserve; the index keeps it for good.
    if (out.capacity() - out.size() > 16)
        out.squeeze();
    return out;
}

QStringList SearchFold::terms(const QString& query)
{
    QStringList out;
    for (const QString& word : SearchActivation::terms(query))
        out << fold(word);
    return out;
}

QString SearchActivation::normalized(const QString& query)
{
    return query.trimmed();
}

QStringList SearchActivation::terms(const QString& query)
{
    return VaultLibrary::queryTerms(query);
}

SearchQueryPlan SearchQueryPlan::parse(const QString& query)
{
    SearchQueryPlan plan;
    QStringList text;
    for (const QString& word : SearchActivation::terms(query)) {
        if (word.size() >= 4 && word.left(4).toLower() == QLatin1String("tag:")) {
            const QString value = word.mid(4);
            // A bare "tag:" filters nothing and is no word either.
            if (!value.isEmpty())
                plan.tags << SearchFold::fold(value);
            continue;
        }
        text << word;
    }
    plan.text = VaultLibrary::joinedQueryTerms(text);
    return plan;
}

} // namespace tollvane
