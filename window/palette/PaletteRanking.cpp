#include "window/palette/PaletteRanking.h"

#include "design/L10n.h"
#include "vault/NoteMatching.h"
#include "vault/PaletteFold.h"
#include "vault/TextFold.h"
#include "vault/folders/FolderText.h"
#include "window/palette/PaletteCopy.h"

#include <QCollator>
#include <algorithm>
#include <limits>
#include <vector>

namespace tollvane {

QString PaletteRanking::scannedBodyOf(const VaultDoc& doc, int limit)
{
    if (limit < 1)
        return QString();
    const qsizetype head = 4 * qsizetype(limit) + 4;
    if (doc.body.size() <= head)
        return PaletteRanking::scannedBody(doc.bodyText(), limit);
    QByteArray unpacked;
    const QByteArrayView bytes = doc.body.head(head + 1, unpacked);
    qsizetype cut = std::min(head, bytes.size());
    while (cut > 0 && cut < bytes.size() && (uchar(bytes[cut]) & 0xC0) == 0x80)
        --cut; // never inside a character
    return PaletteRanking::scannedBody(QString::fromUtf8(bytes.first(cut)), limit);
}

namespace {

using TextFold::foldedOnly;
using Tier = PaletteMatchTier;

QString lib(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Library"), QString::fromUtf8(english));
}

// The file browsers' order: letter case ignored, runs of digits by value. Digit runs are compared here rather
// than by the collator's numeric mode, which not every collation backend offers. One collator per thread: the
// two passes run at the same time.
int standardCompare(const QString& a, const QString& b)
{
    thread_local QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = digit(a[i]), db = digit(b[j]);
        qsizetype ei = i, ej = j;
        while (ei < a.size() && digit(a[ei]) == da)
            ++ei;
        while (ej < b.size() && digit(b[ej]) == db)
            ++ej;
        if (da && db) {
            // Numbers by value: without leading zeros, the longer is larger, else the first differing digit.
            QStringView x = QStringView(a).mid(i, ei - i), y = QStringView(b).mid(j, ej - j);
            while (x.size() > 1 && x.front() == u'0')
                x = x.mid(1);
            while (y.size() > 1 && y.front() == u'0')
                y = y.mid(1);
            if (x.size() != y.size())
                return x.size() < y.size() ? -1 : 1;
            if (const int c = x.compare(y))
                return c < 0 ? -1 : 1;
        } else {
            if (const int c = collator.compare(QStringView(a).mid(i, ei - i), QStringView(b).mid(j, ej - j)))
                return c;
        }
        i = ei;
        j = ej;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

int caseInsensitiveCompare(const QString& a, const QString& b)
{
    thread_local QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator.compare(a, b);
}

struct QueryContext {
    QString q;
    QStringList words;
    QString foldedQ;
    QStringList foldedWords;
    std::optional<QByteArray> asciiQ; // none unless q is printable ASCII
    QList<QByteArray> asciiWords;
    QByteArray flatWords;
    struct Span {
        qsizetype start;
        qsizetype length;
    };
    QList<Span> wordSpans;
};

bool printableAscii(const QString& s)
{
    for (QChar c : s) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    }
    return true;
}

std::optional<QueryContext> context(const QString& query)
{
    QueryContext ctx;
    ctx.q = query.trimmed();
    if (ctx.q.isEmpty())
        return std::nullopt;
    ctx.words = PaletteRanking::terms(ctx.q);
    ctx.foldedQ = foldedOnly(ctx.q);
    for (const QString& w : ctx.words)
        ctx.foldedWords << foldedOnly(w);
    if (printableAscii(ctx.q)) {
        ctx.asciiQ = PaletteFold::asciiLowered(ctx.q);
        for (const QString& w : ctx.words) {
            if (auto lowered = PaletteFold::asciiLowered(w)) {
                ctx.wordSpans << QueryContext::Span {ctx.flatWords.size(), lowered->size()};
                ctx.flatWords += *lowered;
                ctx.asciiWords << *lowered;
            }
        }
    }
    return ctx;
}

// A bounded list kept sorted by `before`; equal elements keep their arrival order.
template<typename T, typename Before> class TopK {
public:
    TopK(qsizetype limit, Before before)
        : m_limit(limit)
        , m_before(before)
    {
    }
    void insert(T item)
    {
        if (m_limit < 1)
            return;
        if (qsizetype(m_items.size()) >= m_limit && !m_before(item, m_items.back()))
            return;
        const auto at = std::upper_bound(
            m_items.begin(), m_items.end(), item, [&](const T& a, const T& b) { return m_before(a, b); });
        m_items.insert(at, std::move(item));
        if (qsizetype(m_items.size()) > m_limit)
            m_items.pop_back();
    }
    bool full() const { return qsizetype(m_items.size()) >= m_limit; }
    const T& last() const { return m_items.back(); }
    const std::vector<T>& items() const { return m_items; }

private:
    qsizetype m_limit;
    Before m_before;
    std::vector<T> m_items;
};

qsizetype limitOf(std::optional<int> limit)
{
    return limit ? qsizetype(*limit) : std::numeric_limits<qsizetype>::max();
}

bool everyWordIn(const QList<QByteArray>& words, QByteArrayView text)
{
    for (const QByteArray& w : words) {
        if (w.isEmpty() || w.size() > text.size() || !PaletteFold::contains(text, w))
            return false;
    }
    return true;
}

bool anyWordIn(const QStringList& foldedWords, const QString& foldedText)
{
    for (const QString& w : foldedWords) {
        if (!w.isEmpty() && foldedText.contains(w))
            return true;
    }
    return false;
}

std::optional<Tier> asciiTier(const QueryContext& ctx, const VaultDoc& doc, int bodyScanLimit,
    const std::optional<QByteArray>& bodyBytes, const std::optional<QByteArray>& foldedBody)
{
    const QByteArray& q = *ctx.asciiQ;
    const QByteArrayView title = *doc.paletteFold.title();
    const QByteArrayView tags = *doc.paletteFold.tags();
    // Body answers per word, computed at most once: the gate and the tier ask the same question.
    std::vector<signed char> inBodyMemo(size_t(ctx.asciiWords.size()), -1);
    std::optional<QString> scanned;
    const auto inBody = [&](qsizetype i) {
        if (bodyScanLimit < 1)
            return false;
        signed char& memo = inBodyMemo[size_t(i)];
        if (memo < 0) {
            if (bodyBytes) {
                const QByteArray head = QByteArray::fromRawData(
                    bodyBytes->constData(), std::min<qsizetype>(bodyBytes->size(), bodyScanLimit));
                memo = PaletteFold::contains(head, ctx.asciiWords[i]) ? 1 : 0;
            } else if (foldedBody && bodyScanLimit == PaletteIndex::kBodyBytes) {
                // The same head the string search below reads, folded once when the bodies were loaded.
                memo = PaletteFold::contains(*foldedBody, ctx.asciiWords[i]) ? 1 : 0;
            } else {
                if (!scanned)
                    scanned = foldedOnly(PaletteRanking::scannedBodyOf(doc, bodyScanLimit));
                memo = (!ctx.foldedWords[i].isEmpty() && scanned->contains(ctx.foldedWords[i])) ? 1 : 0;
            }
        }
        return memo == 1;
    };
    for (qsizetype i = 0; i < ctx.asciiWords.size(); ++i) {
        if (!PaletteFold::contains(doc.paletteFold.all(), ctx.asciiWords[i]) && !inBody(i))
            return std::nullopt;
    }
    if (!q.isEmpty() && title.startsWith(q))
        return Tier::titlePrefix;
    if (PaletteFold::contains(title, q) || everyWordIn(ctx.asciiWords, title))
        return Tier::titleContains;
    for (const QByteArray& w : ctx.asciiWords) {
        if (PaletteFold::contains(tags, w))
            return Tier::tag;
    }
    if (bodyScanLimit >= 1) {
        for (qsizetype i = 0; i < ctx.asciiWords.size(); ++i) {
            if (inBody(i))
                return Tier::body;
        }
    }
    return Tier::filename;
}

std::optional<Tier> tierOf(const QueryContext& ctx, const VaultDoc& doc, int bodyScanLimit,
    const std::optional<QByteArray>& bodyBytes, const std::optional<QByteArray>& foldedBody = std::nullopt)
{
    if (doc.isLocked || doc.isDamaged)
        return std::nullopt;
    const PaletteFold& f = doc.paletteFold;
    if (ctx.asciiQ && f.isAllASCII())
        return asciiTier(ctx, doc, bodyScanLimit, bodyBytes, foldedBody);
    const QString body = PaletteRanking::scannedBodyOf(doc, bodyScanLimit);
    if (!VaultLibrary::matches(ctx.q, doc.title, doc.tags, body, doc.filenameStem))
        return std::nullopt;
    const QString title = foldedOnly(doc.title);
    if (title.startsWith(ctx.foldedQ))
        return Tier::titlePrefix;
    if (title.contains(ctx.foldedQ))
        return Tier::titleContains;
    bool all = true;
    for (const QString& w : ctx.foldedWords)
        all = all && title.contains(w);
    if (all)
        return Tier::titleContains;
    if (anyWordIn(ctx.foldedWords, foldedOnly(doc.tags.join(QLatin1Char(' ')))))
        return Tier::tag;
    if (anyWordIn(ctx.foldedWords, foldedOnly(body)))
        return Tier::body;
    return Tier::filename;
}

bool isDictationNote(const VaultDoc& d)
{
    if (d.origin && d.origin->compare(QLatin1String("dictation"), Qt::CaseInsensitive) == 0)
        return true;
    // Read in place: splitting every note's folder cost more than the rest of the recent list together.
    return FolderText::firstComponent(d.folder).compare(QLatin1String("dictations"), Qt::CaseInsensitive) == 0;
}

// Tier 0 for a text that starts with the query, 1 for one that holds every word; none otherwise. `prefolded`, when
// given, is the text already folded.
std::optional<int> shortTier(const QueryContext& ctx, const QString& text, const std::optional<QByteArray>& folded,
    const QString* prefolded = nullptr)
{
    if (folded && ctx.asciiQ) {
        if (!everyWordIn(ctx.asciiWords, *folded))
            return std::nullopt;
        return folded->startsWith(*ctx.asciiQ) ? 0 : 1;
    }
    const QString own = prefolded ? QString() : foldedOnly(text);
    const QString& f = prefolded ? *prefolded : own;
    for (const QString& w : ctx.foldedWords) {
        if (w.isEmpty() || !f.contains(w))
            return std::nullopt;
    }
    return f.startsWith(ctx.foldedQ) ? 0 : 1;
}

// The index's form of entry `i` of a short list: its ASCII bytes, else its folded text.
std::optional<int> indexedShortTier(
    const QueryContext& ctx, const QString& text, const ByteLists* bytes, const QStringList* folded, qsizetype i)
{
    static const std::optional<QByteArray> none;
    if (!bytes)
        return shortTier(ctx, text, none);
    const std::optional<QByteArray>& b = (*bytes)[i];
    if (b && ctx.asciiQ)
        return shortTier(ctx, text, b);
    // An ASCII text is its own folding but for letter case.
    if (b)
        return shortTier(ctx, text, none);
    return shortTier(ctx, text, none, &(*folded)[i]);
}

PaletteRow noteRow(const VaultDoc& d, const PaletteRanking::Input& in, bool withQuery)
{
    PaletteRow r;
    r.id = QStringLiteral("note:") + d.path;
    r.group = PaletteGroup::notes;
    r.title = d.title;
    r.meta = PaletteCopy::noteMeta(
        d.folder, in.pinnedNotePaths.contains(d.path), PaletteCopy::editedMeta(d.modified, in.now));
    if (withQuery)
        r.highlight = PaletteRanking::highlight(d.title, in.query);
    r.target = PaletteTargets::Note {d.path};
    r.emoji = d.icon;
    return r;
}

PaletteRow folderRow(const PaletteFolder& f, const PaletteRanking::Input& in, bool withHighlight)
{
    PaletteRow r;
    r.id = QStringLiteral("folder:") + f.path;
    r.group = PaletteGroup::folders;
    r.title = f.name;
    r.meta = f.noteCount == 1 ? QStringLiteral("1 note") : QString::number(f.noteCount) + QStringLiteral(" notes");
    if (!f.place.isEmpty())
        r.meta = f.place + QStringLiteral(" · ") + r.meta;
    if (withHighlight)
        r.highlight = PaletteRanking::highlight(f.name, in.query);
    r.target = PaletteTargets::Folder {f.path};
    if (!in.folderIcons.isEmpty()) {
        const auto it = in.folderIcons.constFind(f.path.toLower());
        if (it != in.folderIcons.constEnd())
            r.emoji = *it;
    }
    return r;
}

} // namespace

QStringList PaletteRanking::terms(const QString& query)
{
    return VaultLibrary::queryTerms(query);
}

QString PaletteRanking::scannedBody(const QString& body, int limit)
{
    if (limit < 1)
        return QString();
    // A UTF-16 unit is at most three UTF-8 bytes: short bodies need no counting.
    if (body.size() * 3 <= qsizetype(limit))
        return body;
    qsizetype utf8 = 0;
    for (qsizetype i = 0; i < body.size() && utf8 <= limit; ++i) {
        const char16_t c = body[i].unicode();
        utf8 += c < 0x80 ? 1 : c < 0x800 ? 2 : QChar::isSurrogate(c) ? 2 : 3; // a pair makes four
    }
    if (utf8 <= limit)
        return body;
    qsizetype end = 0;
    for (int scalars = 0; end < body.size() && scalars < limit; ++scalars)
        end += (body[end].isHighSurrogate() && end + 1 < body.size() && body[end + 1].isLowSurrogate()) ? 2 : 1;
    return body.left(end);
}

int PaletteRanking::newerFirst(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b)
{
    if (!a && !b)
        return 0;
    if (!a)
        return 1;
    if (!b)
        return -1;
    if (*a == *b)
        return 0;
    return *a > *b ? -1 : 1;
}

std::optional<PaletteMatchTier> PaletteRanking::tier(
    const QString& query, const VaultDoc& doc, int bodyScanLimit, const std::optional<QByteArray>& bodyBytes)
{
    const auto ctx = context(query);
    if (!ctx)
        return std::nullopt;
    return tierOf(*ctx, doc, bodyScanLimit, bodyBytes);
}

VaultDocs PaletteRanking::rankedNotes(const QString& query, const VaultDocs& docs, quint64 generation,
    int bodyScanLimit, std::optional<int> limit, const PaletteIndex* index, const Cancelled& isCancelled)
{
    const auto ctx = context(query);
    if (!ctx)
        return {};
    struct Hit {
        qsizetype pos;
        Tier tier;
    };
    const auto before = [&](const Hit& a, const Hit& b) {
        if (a.tier != b.tier)
            return a.tier < b.tier;
        const VaultDoc& da = docs[a.pos];
        const VaultDoc& db = docs[b.pos];
        if (const int n = newerFirst(da.createdDate, db.createdDate))
            return n < 0;
        if (const int t = standardCompare(da.title, db.title))
            return t < 0;
        return false; // full tie: arrival order
    };
    TopK<Hit, decltype(before)> top(limitOf(limit), before);

    std::optional<ByteLists> bodies;
    std::optional<ByteLists> foldedBodies;
    bool prefilter = false;
    if (bodyScanLimit >= 1 && index && index->coversNotes(docs, generation)) {
        bodies = index->bodies();
        foldedBodies = index->foldedBodies();
    } else {
        prefilter = bodyScanLimit <= 0 && ctx->asciiQ && !ctx->wordSpans.isEmpty();
    }

    // The first pass over an index's notes visits only those whose short fields may hold the longest word.
    std::optional<std::vector<qsizetype>> candidates;
    if (prefilter && index && index->coversNotes(docs, generation)) {
        const auto longest = std::max_element(ctx->wordSpans.begin(), ctx->wordSpans.end(),
            [](const auto& a, const auto& b) { return a.length < b.length; });
        if (longest->length > 0)
            candidates = index->mayHold(QByteArrayView(ctx->flatWords.constData() + longest->start, longest->length));
    }
    const qsizetype visits = candidates ? qsizetype(candidates->size()) : docs.size();

    static const std::optional<QByteArray> noBytes;
    for (qsizetype k = 0; k < visits; ++k) {
        if (isCancelled && isCancelled())
            break;
        const qsizetype i = candidates ? (*candidates)[size_t(k)] : k;
        const VaultDoc& d = docs[i];
        if (prefilter && !d.paletteFold.all().isEmpty()) {
            bool all = true;
            for (const auto& span : ctx->wordSpans) {
                const QByteArray word = QByteArray::fromRawData(ctx->flatWords.constData() + span.start, span.length);
                if (!PaletteFold::contains(d.paletteFold.all(), word)) {
                    all = false;
                    break;
                }
            }
            if (!all)
                continue;
        }
        const std::optional<QByteArray>& bytes = bodies ? (*bodies)[i] : noBytes;
        const std::optional<QByteArray>& folded = foldedBodies ? (*foldedBodies)[i] : noBytes;
        if (const auto t = tierOf(*ctx, d, bodyScanLimit, bytes, folded))
            top.insert(Hit {i, *t});
    }
    VaultDocs out;
    out.reserve(qsizetype(top.items().size()));
    for (const Hit& h : top.items())
        out << docs[h.pos];
    return out;
}

VaultDocs PaletteRanking::recentNotes(const VaultDocs& docs, int limit)
{
    if (limit < 1)
        return {};
    const auto before = [&](qsizetype a, qsizetype b) {
        if (const int n = newerFirst(docs[a].createdDate, docs[b].createdDate))
            return n < 0;
        return false;
    };
    TopK<qsizetype, decltype(before)> top(limit, before);
    for (qsizetype i = 0; i < docs.size(); ++i) {
        // A note the full buffer would not take is passed over before the dictation test: the same list.
        if (top.full() && !before(i, top.last()))
            continue;
        if (!isDictationNote(docs[i]))
            top.insert(i);
    }
    VaultDocs out;
    for (qsizetype i : top.items())
        out << docs[i];
    return out;
}

QList<SourcedTask> PaletteRanking::rankedTasks(
    const QString& query, const QList<SourcedTask>& tasks, std::optional<int> limit, const PaletteIndex* index)
{
    const auto ctx = context(query);
    if (!ctx)
        return {};
    const bool indexed = index && tasks == index->tasks();
    struct Hit {
        qsizetype pos;
        int tier;
    };
    const auto before = [&](const Hit& a, const Hit& b) {
        if (a.tier != b.tier)
            return a.tier < b.tier;
        const auto& da = tasks[a.pos].due;
        const auto& db = tasks[b.pos].due;
        if (da.has_value() != db.has_value())
            return da.has_value();
        if (da && *da != *db)
            return *da < *db;
        if (const int t = standardCompare(tasks[a.pos].text, tasks[b.pos].text))
            return t < 0;
        return false;
    };
    TopK<Hit, decltype(before)> top(limitOf(limit), before);
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        if (const auto t = indexedShortTier(*ctx, tasks[i].text, indexed ? &index->taskText() : nullptr,
                indexed ? &index->taskFolded() : nullptr, i))
            top.insert(Hit {i, *t});
    }
    QList<SourcedTask> out;
    for (const Hit& h : top.items())
        out << tasks[h.pos];
    return out;
}

QList<PaletteFolder> PaletteRanking::rankedFolders(
    const QString& query, const QList<PaletteFolder>& folders, std::optional<int> limit, const PaletteIndex* index)
{
    const auto ctx = context(query);
    if (!ctx)
        return {};
    const bool indexed = index && folders == index->folders();
    struct Hit {
        qsizetype pos;
        int tier;
    };
    const auto before = [&](const Hit& a, const Hit& b) {
        if (a.tier != b.tier)
            return a.tier < b.tier;
        return standardCompare(folders[a.pos].name, folders[b.pos].name) < 0;
    };
    TopK<Hit, decltype(before)> top(limitOf(limit), before);
    for (qsizetype i = 0; i < folders.size(); ++i) {
        if (const auto t = indexedShortTier(*ctx, folders[i].name, indexed ? &index->folderName() : nullptr,
                indexed ? &index->folderFolded() : nullptr, i))
            top.insert(Hit {i, *t});
    }
    QList<PaletteFolder> out;
    for (const Hit& h : top.items())
        out << folders[h.pos];
    return out;
}

std::optional<PaletteHighlight> PaletteRanking::highlight(const QString& title, const QString& query)
{
    const QString q = query.trimmed();
    if (q.isEmpty())
        return std::nullopt;
    const TextFold::FoldedText f = TextFold::fold(title);
    // A folded match maps back to the original characters it came from.
    const auto find = [&](const QString& needle) -> std::optional<PaletteHighlight> {
        const QString n = foldedOnly(needle);
        if (n.isEmpty())
            return std::nullopt;
        const qsizetype at = f.text.indexOf(n);
        if (at < 0)
            return std::nullopt;
        const qsizetype start = f.from[size_t(at)];
        return PaletteHighlight {start, f.to[size_t(at + n.size() - 1)] - start};
    };
    if (auto whole = find(q))
        return whole;
    std::optional<PaletteHighlight> best;
    for (const QString& w : terms(q)) {
        const auto hit = find(w);
        if (hit && (!best || hit->start < best->start))
            best = hit;
    }
    return best;
}

QSet<QString> PaletteRanking::pinnedDocPaths(const QStringList& pins, const QString& vaultRoot)
{
    const QString root = vaultRoot.endsWith(QLatin1Char('/')) ? vaultRoot : vaultRoot + QLatin1Char('/');
    QSet<QString> out;
    for (const QString& pin : pins)
        out.insert(root + pin);
    return out;
}

QString PaletteRanking::verb(PaletteIntent intent, const PaletteRow& row, bool isPinned)
{
    if (intent == PaletteIntent::pin)
        return isPinned ? lib("library.palette.verb_unpin", "Unpin") : lib("library.palette.verb_pin", "Pin");
    switch (row.group) {
    case PaletteGroup::ask:
        return QStringLiteral("Ask");
    case PaletteGroup::commands:
        return QStringLiteral("Run");
    default:
        return QStringLiteral("Open");
    }
}

QList<PaletteRow> PaletteRanking::rows(const QList<PaletteSection>& sections)
{
    QList<PaletteRow> out;
    for (const PaletteSection& s : sections)
        out += s.rows;
    return out;
}

QList<PaletteSection> PaletteRanking::sections(const Input& in, const Cancelled& isCancelled)
{
    QList<PaletteSection> out;
    const QString q = in.query.trimmed();
    const bool withQuery = !q.isEmpty();
    const PaletteIndex* index = in.index.get();
    const auto add = [&](PaletteGroup group, const QString& header, QList<PaletteRow> rows) {
        if (!rows.isEmpty())
            out << PaletteSection {group, header, std::move(rows)};
    };

    // 1. Ask.
    if ((in.scope == PaletteScope::all || in.scope == PaletteScope::ask) && in.askEnabled && withQuery) {
        PaletteRow r;
        r.id = QStringLiteral("ask");
        r.group = PaletteGroup::ask;
        r.title = QStringLiteral("Ask: ") + q;
        r.target = PaletteTargets::Ask {q};
        add(PaletteGroup::ask, QStringLiteral("Ask Tollvane"), {r});
    }

    // 2. Notes.
    if (in.scope == PaletteScope::all || in.scope == PaletteScope::notes) {
        const int limit = in.scope == PaletteScope::all ? 5 : 20;
        const VaultDocs docs = withQuery
            ? rankedNotes(q, in.notes, in.notesGeneration, in.bodyScanLimit, limit, index, isCancelled)
            : recentNotes(in.notes, limit);
        QList<PaletteRow> rows;
        for (const VaultDoc& d : docs)
            rows << noteRow(d, in, withQuery);
        add(PaletteGroup::notes, withQuery ? lib("library.palette.scope_notes", "Notes") : QStringLiteral("Recent"),
            rows);
    }

    const auto tasks = [&](int limit) {
        QList<PaletteRow> rows;
        for (const SourcedTask& t : rankedTasks(q, in.tasks, limit, index)) {
            PaletteRow r;
            r.id = QStringLiteral("task:") + t.id;
            r.group = PaletteGroup::actionItems;
            r.title = t.text;
            r.meta = t.sourceTitle.isEmpty() ? QString() : QStringLiteral("from ") + t.sourceTitle;
            r.highlight = highlight(t.text, q);
            r.target = PaletteTargets::ActionItem {t.id, t.sourcePath};
            rows << r;
        }
        add(PaletteGroup::actionItems, lib("library.palette.scope_action_items", "Action items"), rows);
    };
    const auto folderHeader = [] { return lib("library.palette.scope_folders", "Folders"); };
    const auto folders = [&](int limit) {
        QList<PaletteRow> rows;
        for (const PaletteFolder& f : rankedFolders(q, in.folders, limit, index))
            rows << folderRow(f, in, true);
        add(PaletteGroup::folders, folderHeader(), rows);
    };

    // 3. to 6. Action items and folders, by intent, query and scope.
    if (!withQuery) {
        if (in.intent == PaletteIntent::pin && in.scope == PaletteScope::folders) {
            QList<PaletteFolder> sorted = in.folders;
            std::stable_sort(sorted.begin(), sorted.end(), [](const PaletteFolder& a, const PaletteFolder& b) {
                return caseInsensitiveCompare(a.name, b.name) < 0;
            });
            QList<PaletteRow> rows;
            for (qsizetype i = 0; i < std::min<qsizetype>(20, sorted.size()); ++i)
                rows << folderRow(sorted[i], in, false);
            add(PaletteGroup::folders, folderHeader(), rows);
        }
    } else if (in.scope == PaletteScope::all) {
        tasks(3);
        folders(3);
    } else if (in.scope == PaletteScope::actionItems) {
        tasks(20);
        return out;
    } else if (in.scope == PaletteScope::folders) {
        folders(20);
    }

    // 7. Commands, in scope all only.
    if (in.scope == PaletteScope::all) {
        QList<PaletteRow> rows;
        for (const PaletteCommand& c : PaletteCommands::filter(in.commands, q)) {
            PaletteRow r;
            r.id = QStringLiteral("command:") + PaletteCommandIDs::toRaw(c.id);
            r.group = PaletteGroup::commands;
            r.title = c.title;
            if (withQuery)
                r.highlight = highlight(c.title, q);
            r.target = PaletteTargets::Command {c.id};
            rows << r;
        }
        add(PaletteGroup::commands, QStringLiteral("Commands"), rows);
    }
    return out;
}

} // namespace tollvane
