#include "window/library/NotesListRows.h"

#include "foundation/TextChars.h"

#include <QCollator>
#include <QDateTime>
#include <QHash>
#include <algorithm>
#include <limits>
#include <map>

namespace tollvane {

namespace NotesListKindIcon {

Kind kind(const QString& folder, const QStringList& tags)
{
    const auto is = [&](QLatin1StringView name) { return folder.compare(name, Qt::CaseInsensitive) == 0; };
    if (is(QLatin1StringView("dictations")))
        return Kind::dictation;
    if (is(QLatin1StringView("meetings")))
        return Kind::meeting;
    if (is(QLatin1StringView("decisions")))
        return Kind::task;
    static const QStringList taskTags {QStringLiteral("task"), QStringLiteral("tasks"), QStringLiteral("todo"),
        QStringLiteral("to-do"), QStringLiteral("action"), QStringLiteral("decision"), QStringLiteral("decisions")};
    for (const QString& tag : tags)
        if (taskTags.contains(tag, Qt::CaseInsensitive))
            return Kind::task;
    return Kind::note;
}

QString symbol(Kind kind)
{
    switch (kind) {
    case Kind::dictation:
        return QStringLiteral("mic");
    case Kind::meeting:
        return QStringLiteral("video");
    case Kind::task:
        return QStringLiteral("checkmark.square");
    case Kind::note:
        break;
    }
    return QStringLiteral("note.text");
}

} // namespace NotesListKindIcon

namespace NotesListRows {
QCollator& collatorFor(const QLocale& locale);
}

bool NotesListDateForm::operator==(const NotesListDateForm& o) const
{
    return zone == o.zone && locale == o.locale && yesterdayLabel == o.yesterdayLabel
        && QDateTime::fromMSecsSinceEpoch(now, zone).date() == QDateTime::fromMSecsSinceEpoch(o.now, o.zone).date();
}

const QCollatorSortKey& NotesListTitleKey::key(const QString& title, const QLocale& locale) const
{
    std::call_once(m_once, [&] { m_key.emplace(NotesListRows::collatorFor(locale).sortKey(title)); });
    return *m_key;
}

namespace NotesListRows {

namespace {

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isSpace(QChar c)
{
    return c.isSpace() && !isLineBreak(c);
}

// The next line from `at` that holds more than white space, trimmed; `at` moves past it.
std::optional<QString> nextNonEmptyLine(const QString& text, qsizetype& at)
{
    const qsizetype n = text.size();
    while (at < n) {
        qsizetype end = at;
        while (end < n && !isLineBreak(text[end]))
            ++end;
        qsizetype from = at, to = end;
        while (from < to && isSpace(text[from]))
            ++from;
        while (to > from && isSpace(text[to - 1]))
            --to;
        at = end;
        if (at < n)
            at += (text[at] == u'\r' && at + 1 < n && text[at + 1] == u'\n') ? 2 : 1;
        if (to > from)
            return text.mid(from, to - from);
    }
    return std::nullopt;
}

QString trimmedSpaces(const QString& s)
{
    qsizetype from = 0, to = s.size();
    while (from < to && s[from].isSpace())
        ++from;
    while (to > from && s[to - 1].isSpace())
        --to;
    return s.mid(from, to - from);
}

} // namespace

// One collator per thread and locale: a collator must not be used by two threads at once.
QCollator& collatorFor(const QLocale& locale)
{
    thread_local std::map<QString, QCollator> collators;
    auto it = collators.find(locale.name());
    if (it == collators.end()) {
        // The C locale's collator compares code points and ignores the case setting; English rules stand in.
        QCollator c(locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        it = collators.emplace(locale.name(), std::move(c)).first;
    }
    return it->second;
}

namespace {

int titleOrder(const NotesListResolvedDoc& a, const NotesListResolvedDoc& b, const QLocale& locale)
{
    return a.titleKey.key(a.row.title, locale).compare(b.titleKey.key(b.row.title, locale));
}

bool titleThenID(const NotesListResolvedDoc& a, const NotesListResolvedDoc& b, const QLocale& locale)
{
    const int c = titleOrder(a, b, locale);
    if (c != 0)
        return c < 0;
    return a.row.id < b.row.id;
}

bool isAscii(const QString& s)
{
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// A localized comparison ignoring case; plain ASCII needs no collator to tell equal from unequal.
bool sameTitle(const QString& line, const QString& title)
{
    if (line.compare(title, Qt::CaseInsensitive) == 0)
        return true;
    if (isAscii(line) && isAscii(title))
        return false;
    return collatorFor(QLocale()).compare(line, title) == 0;
}

} // namespace

const QString& flatListKey()
{
    static const QString key = QString(QChar(0)) + QStringLiteral("notes-list.flat");
    return key;
}

QString stripMarkdownLead(const QString& line)
{
    static const QStringList leads {QStringLiteral("> "), QStringLiteral("# "), QStringLiteral("## "),
        QStringLiteral("### "), QStringLiteral("- "), QStringLiteral("* "), QStringLiteral("+ ")};
    for (const QString& lead : leads)
        if (line.startsWith(lead))
            return trimmedSpaces(line.mid(lead.size()));
    return line;
}

} // namespace NotesListRows

NotesListSnippet::NotesListSnippet(const QString& text)
    : m_source(PackedBody::fromText(text))
    , m_length(qint32(m_source.size()))
{
}

NotesListSnippet::NotesListSnippet(const QString& text, const PackedBody& source)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray unpacked;
    const qsizetype at = utf8.isEmpty() ? -1 : source.view(unpacked).indexOf(QByteArrayView(utf8));
    if (at < 0) {
        *this = NotesListSnippet(text);
        return;
    }
    m_source = source;
    m_at = qint32(at);
    m_length = qint32(utf8.size());
}

QString NotesListSnippet::text() const
{
    // The line is near the body's start: only the bytes up to its end are unpacked.
    QByteArray unpacked;
    const QByteArrayView head = m_source.head(qsizetype(m_at) + m_length, unpacked);
    return head.size() < qsizetype(m_at) + m_length ? QString() : QString::fromUtf8(head.sliced(m_at, m_length));
}

namespace NotesListRows {

QString snippet(const VaultDoc& doc)
{
    qsizetype at = 0;
    const QString body = doc.bodyText();
    std::optional<QString> line = nextNonEmptyLine(body, at);
    if (!line)
        return QString();
    qsizetype hashes = 0;
    while (hashes < line->size() && (*line)[hashes] == u'#')
        ++hashes;
    const QString bare = trimmedSpaces(line->mid(hashes));
    if (sameTitle(bare, doc.title)) {
        line = nextNonEmptyLine(body, at);
        if (!line)
            return QString();
    }
    return stripMarkdownLead(*line);
}

QStringList orderFolders(const QStringList& folders, const QStringList& folderOrder, bool* tied)
{
    QStringList first;
    for (const QString& f : folderOrder)
        if (folders.contains(f) && !first.contains(f))
            first.append(f);
    QStringList rest;
    for (const QString& f : folders)
        if (!first.contains(f))
            rest.append(f);
    // By each folder's collation key, made once: a vault's folders compared pair by pair through the collator took
    // most of a large list's build.
    QCollator& collator = collatorFor(QLocale());
    std::vector<std::pair<QCollatorSortKey, qsizetype>> keyed;
    keyed.reserve(size_t(rest.size()));
    for (qsizetype i = 0; i < rest.size(); ++i)
        keyed.emplace_back(collator.sortKey(rest[i]), i);
    std::stable_sort(
        keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
    if (tied)
        *tied = std::adjacent_find(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
            return a.first.compare(b.first) == 0;
        }) != keyed.end();
    QStringList out = first;
    out.reserve(first.size() + rest.size());
    for (const auto& [key, at] : keyed)
        out.append(rest[at]);
    return out;
}

qsizetype insertGroupKey(QStringList& order, const QString& key, const QStringList& folderOrder)
{
    qsizetype firstCount = 0;
    while (firstCount < order.size() && folderOrder.contains(order[firstCount]))
        ++firstCount;
    if (const qsizetype rank = folderOrder.indexOf(key); rank >= 0) {
        qsizetype at = 0;
        while (at < firstCount && folderOrder.indexOf(order[at]) < rank)
            ++at;
        order.insert(at, key);
        return at;
    }
    QCollator& collator = collatorFor(QLocale());
    const auto at = std::upper_bound(order.begin() + firstCount, order.end(), key,
        [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    const qsizetype index = at - order.begin();
    order.insert(index, key);
    return index;
}

std::optional<NotesListInstant> rowDate(const VaultDoc& doc)
{
    if (std::optional<NotesListInstant> created = NotesListDateColumn::parse(doc.created))
        return created;
    if (doc.modified && doc.modified->isValid())
        return doc.modified->toMSecsSinceEpoch();
    return std::nullopt;
}

NotesListResolvedDoc resolvedDoc(const VaultDoc& doc, const QSet<QString>& ledgerPaths)
{
    NotesListResolvedDoc out;
    out.row.date = rowDate(doc);
    out.row.id = doc.path;
    out.row.title = doc.title;
    out.row.snippet = NotesListSnippet(snippet(doc), doc.body);
    out.row.folder = doc.folder;
    out.row.kind = NotesListKindIcon::kind(doc.folder, doc.tags);
    if (doc.folder == QLatin1String("meetings") || doc.folder.startsWith(QLatin1String("meetings/"))) {
        QString key = doc.path;
        if (key.endsWith(QLatin1String(".mdlock")))
            key.chop(7);
        else if (key.endsWith(QLatin1String(".md")))
            key.chop(3);
        out.row.isPhoneOriginMeeting = ledgerPaths.contains(key);
    }
    return out;
}

bool isOrderedBefore(
    const NotesListResolvedDoc& a, const NotesListResolvedDoc& b, NoteSortMode mode, const QLocale& locale)
{
    if (mode != NoteSortMode::title) {
        const std::optional<NotesListInstant>& x = a.row.date;
        const std::optional<NotesListInstant>& y = b.row.date;
        if (x.has_value() != y.has_value())
            return x.has_value();
        if (x && *x != *y)
            return *x > *y;
    }
    return titleThenID(a, b, locale);
}

const QString& groupKey(const NotesListResolvedDoc& doc, const BuildInput& in)
{
    return in.isGrouped ? doc.row.folder : flatListKey();
}

Buckets bucket(const BuildInput& in)
{
    Buckets out;
    constexpr qsizetype stopCheckEvery = 2048;
    qsizetype seen = 0;
    for (const VaultDoc& doc : in.docs) {
        if (in.stopped && ++seen % stopCheckEvery == 0 && in.stopped())
            return out;
        NotesListResolvedRef resolved = in.resolveDoc
            ? in.resolveDoc(doc)
            : std::make_shared<const NotesListResolvedDoc>(resolvedDoc(doc, in.ledgerPaths));
        const QString& key = groupKey(*resolved, in);
        auto it = out.byKey.find(key);
        if (it == out.byKey.end()) {
            it = out.byKey.insert(key, {});
            out.keys.append(key);
        }
        it->push_back(std::move(resolved));
    }
    if (in.stopped && in.stopped())
        return out;
    for (auto& items : out.byKey)
        std::stable_sort(items.begin(), items.end(), [&](const NotesListResolvedRef& a, const NotesListResolvedRef& b) {
            return isOrderedBefore(*a, *b, in.sortMode, in.locale);
        });
    return out;
}

QStringList groupOrder(const Buckets& buckets, const BuildInput& in, bool* tied)
{
    if (tied)
        *tied = false;
    return in.isGrouped ? orderFolders(buckets.keys, in.folderOrder, tied) : QStringList {flatListKey()};
}

NotesListGroup group(const QString& folder, const std::vector<NotesListResolvedRef>& items, const BuildInput& in)
{
    return group(folder, items, int(items.size()), in);
}

NotesListGroup group(
    const QString& folder, const std::vector<NotesListResolvedRef>& items, int matched, const BuildInput& in)
{
    NotesListGroup g;
    g.folder = folder;
    g.matchedCount = matched;
    g.showsHeader = in.isGrouped && !(in.folderFilter && !in.folderFilter->isEmpty() && *in.folderFilter == folder);
    g.isExpanded = in.expandedFolders.contains(folder);
    const bool capped = g.showsHeader && !g.isExpanded && in.cap && g.matchedCount > *in.cap;
    const qsizetype shown = std::min(capped ? qsizetype(*in.cap) : qsizetype(matched), qsizetype(items.size()));
    g.dates
        = std::make_shared<const NotesListDateForm>(NotesListDateForm {in.now, in.zone, in.locale, in.yesterdayLabel});
    g.rows.reserve(shown);
    for (qsizetype i = 0; i < shown; ++i) {
        g.rows.append(items[size_t(i)]->row);
        g.rows.back().contextWhenDrawn = in.contextWhenDrawn;
    }
    g.total = in.isGrouped && in.folderTotal ? std::max(g.matchedCount, in.folderTotal(folder)) : g.matchedCount;
    return g;
}

QList<NotesListGroup> build(const BuildInput& in)
{
    if (in.docs.isEmpty())
        return {};
    const Buckets buckets = bucket(in);
    const QStringList folders = groupOrder(buckets, in);
    QList<NotesListGroup> groups;
    groups.reserve(folders.size());
    for (const QString& folder : folders)
        groups.append(group(folder, *buckets.byKey.constFind(folder), in));
    return groups;
}

} // namespace NotesListRows

} // namespace tollvane
