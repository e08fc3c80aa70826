#include "search/NoteRetrieval.h"

#include "graph/GraphID.h"
#include "search/SearchFold.h"
#include "vault/NoteMatching.h"
#include "vault/VaultTaskFold.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace tollvane {

const QSet<QString>& NoteRetrieval::stopwords()
{
    static const QSet<QString> words = [] {
        const QStringList list = QStringLiteral(
            "a about after again all also am an and any are as at be because been before being both but by can could "
            "did do does doing down during each few for from further had has have having he her here hers him his how "
            "i if in into is it its itself just me more most my myself no nor not now of off on once only or other "
            "our ours out over own same she should so some such than that the their theirs them then there these they "
            "this those through to too under until up very was we were what when where which while who whom why will "
            "with would you your yours")
                                     .split(u' ');
        return QSet<QString>(list.cbegin(), list.cend());
    }();
    return words;
}

QStringList NoteRetrieval::tokens(const QString& text)
{
    QStringList out;
    forEachToken(SearchFold::fold(text), [&out](QStringView word) { out << word.toString(); });
    return out;
}

void NoteRetrieval::forEachToken(QStringView folded, const std::function<void(QStringView)>& take)
{
    qsizetype start = -1;
    for (qsizetype i = 0; i <= folded.size(); ++i) {
        bool word = false;
        qsizetype width = 1;
        if (i < folded.size()) {
            char32_t c = folded[i].unicode();
            if (QChar::isHighSurrogate(c) && i + 1 < folded.size() && folded[i + 1].isLowSurrogate()) {
                c = QChar::surrogateToUcs4(folded[i], folded[i + 1]);
                width = 2;
            }
            word = QChar::isLetterOrNumber(c);
        }
        if (word && start < 0)
            start = i;
        if (!word && start >= 0) {
            take(folded.sliced(start, i - start));
            start = -1;
        }
        i += width - 1;
    }
}

namespace {

QStringList queryTermsOf(const QString& query)
{
    QStringList out;
    for (const QString& token : NoteRetrieval::tokens(query)) {
        if (!NoteRetrieval::stopwords().contains(token))
            out << token;
    }
    return out;
}

double cappedCount(const QStringList& terms, const QString& text, int cap)
{
    if (text.isEmpty() || terms.isEmpty())
        return 0;
    int n = 0;
    for (const QString& token : NoteRetrieval::tokens(text))
        n += terms.contains(token) ? 1 : 0;
    return double(std::min(n, cap));
}

bool isHorizontalBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimHorizontal(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isHorizontalBlank(s[b]))
        ++b;
    while (e > b && isHorizontalBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// The UTF-16 length of the first `chars` user-perceived characters, or none when the text is not longer.
std::optional<qsizetype> graphemePrefix(const QString& text, int chars)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype at = 0;
    for (int i = 0; i < chars; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return std::nullopt;
        at = next;
    }
    return at < text.size() ? std::optional<qsizetype>(at) : std::nullopt;
}

// The first word (a run of letters and numbers) of the unfolded body whose folded form is a term.
std::optional<std::pair<qsizetype, qsizetype>> firstTermRange(const QStringList& terms, const QString& body)
{
    qsizetype start = -1;
    for (qsizetype i = 0; i <= body.size(); ++i) {
        const bool word = i < body.size() && (body[i].isLetterOrNumber() || body[i].isMark() || body[i].isSurrogate());
        if (word && start < 0)
            start = i;
        if (!word && start >= 0) {
            for (const QString& token : NoteRetrieval::tokens(body.mid(start, i - start))) {
                if (terms.contains(token))
                    return std::pair {start, i - start};
            }
            start = -1;
        }
    }
    return std::nullopt;
}

QString actionItemsBlock(const VaultDoc& doc)
{
    const auto tasks = VaultLibrary::foldTasks(
        doc.bodyText(), doc.title, doc.folder, doc.path, false, VaultLibrary::sharedDateDetector());
    if (tasks.open.isEmpty())
        return {};
    QStringList lines;
    for (const SourcedTask& task : tasks.open.mid(0, 10))
        lines << trimHorizontal(task.rawLine);
    const QString block = QStringLiteral("\n\nOpen action items:\n") + lines.join(u'\n');
    if (const auto cut = graphemePrefix(block, 600))
        return block.left(*cut) + QChar(0x2026);
    return block;
}

} // namespace

QString NoteRetrieval::excerpt(const VaultDoc& doc, const QStringList& terms, int excerptChars)
{
    const QString empty = QStringLiteral("(this note has no body text)");
    const QString& body = doc.bodyText();
    if (body.isEmpty())
        return empty;
    QString text;
    if (const auto range = firstTermRange(terms, body)) {
        const int context = excerptChars < 42 ? 20 : excerptChars / 2;
        text = VaultLibrary::snippet(body, range->first, range->second, context);
    } else {
        const auto cut = graphemePrefix(body, excerptChars);
        QString head = cut ? body.left(*cut) : body;
        head.replace(QLatin1Char('\n'), QLatin1Char(' '));
        text = trimHorizontal(head);
        if (cut)
            text += QChar(0x2026);
        if (trimHorizontal(head).isEmpty())
            text = empty;
    }
    return text + actionItemsBlock(doc);
}

QList<NoteRetrieval::RetrievedNote> NoteRetrieval::rank(
    const QString& query, const VaultDocs& docs, int topK, int excerptChars)
{
    const QStringList terms = queryTermsOf(query);
    if (terms.isEmpty())
        return {};
    struct Scored {
        const VaultDoc* doc;
        double score;
    };
    QList<Scored> scored;
    QSet<QString> seen;
    for (const VaultDoc& doc : docs) {
        if (seen.contains(doc.path))
            continue;
        seen.insert(doc.path);
        const double score = 5 * cappedCount(terms, doc.title, 8)
            + 3 * cappedCount(terms, doc.tags.join(QLatin1Char(' ')), 8) + 2 * cappedCount(terms, doc.project, 8)
            + cappedCount(terms, doc.folder, 8) + cappedCount(terms, doc.bodyText(), 4);
        if (score > 0)
            scored << Scored {&doc, score};
    }
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
        if (a.score != b.score)
            return a.score > b.score;
        const auto& ca = a.doc->created;
        const auto& cb = b.doc->created;
        if (ca.has_value() != cb.has_value())
            return ca.has_value();
        if (ca && *ca != *cb)
            return GraphID::scalarLess(*cb, *ca);
        return GraphID::scalarLess(a.doc->title, b.doc->title);
    });
    QList<RetrievedNote> out;
    for (const Scored& s : scored.mid(0, std::max(0, topK))) {
        out << RetrievedNote {s.doc->title, s.doc->path, s.doc->folder, excerpt(*s.doc, terms, excerptChars), s.score};
    }
    return out;
}

} // namespace tollvane
