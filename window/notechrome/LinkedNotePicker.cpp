#include "window/notechrome/LinkedNotePicker.h"
#include "vault/TextFold.h"
#include "vault/folders/NotebookPath.h"
#include "window/notechrome/LibraryCopy.h"
#include "window/notechrome/NotePropertiesModel.h"
#include "design/L10n.h"

#include <QCollator>
#include <QRegularExpression>
#include <algorithm>

namespace tollvane {

namespace {

QString fold(const QString& s)
{
    return TextFold::foldedOnly(s);
}

} // namespace

std::optional<LinkedNotePicker::Parsed> LinkedNotePicker::parse(
    const std::optional<QString>& created, const QTimeZone& zone)
{
    if (!created || created->isEmpty())
        return std::nullopt;
    if (const auto date = NotePropertiesModel::parseInternetDate(created))
        return Parsed{*date, true};
    static const QRegularExpression day(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    const QString head = created->left(10);
    if (!day.match(head).hasMatch())
        return std::nullopt;
    const QDate d = QDate::fromString(head, Qt::ISODate);
    if (!d.isValid())
        return std::nullopt;
    return Parsed{QDateTime(d, QTime(0, 0), zone), false};
}

QList<LinkedNoteCandidate> LinkedNotePicker::candidates(const VaultDocs& docs, const QTimeZone& zone)
{
    QList<LinkedNoteCandidate> out;
    for (const VaultDoc& doc : docs) {
        if (doc.title.isEmpty() || doc.folder == QLatin1String("manual"))
            continue;
        LinkedNoteCandidate c{doc.path, doc.title, doc.folder, std::nullopt, false};
        if (const auto p = parse(doc.created, zone)) {
            c.created = p->date;
            c.hasTime = p->hasTime;
        }
        out.append(c);
    }
    return out;
}

bool LinkedNotePicker::newerFirst(const LinkedNoteCandidate& a, const LinkedNoteCandidate& b)
{
    if (a.created.has_value() != b.created.has_value())
        return a.created.has_value();
    if (a.created && *a.created != *b.created)
        return *a.created > *b.created;
    static thread_local QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator.compare(a.title, b.title) < 0;
}

QList<LinkedNoteCandidate> LinkedNotePicker::matches(
    const QString& query, const QList<LinkedNoteCandidate>& candidates, int limit)
{
    const QString q = fold(query.trimmed());
    const QStringList tokens = q.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    limit = std::max(0, limit);
    if (tokens.isEmpty()) {
        QList<LinkedNoteCandidate> all = candidates;
        std::stable_sort(all.begin(), all.end(), newerFirst);
        return all.mid(0, limit);
    }
    QList<std::pair<int, LinkedNoteCandidate>> kept;
    for (const LinkedNoteCandidate& c : candidates) {
        const QString t = fold(c.title);
        if (!std::all_of(tokens.begin(), tokens.end(), [&](const QString& tok) { return t.contains(tok); }))
            continue;
        int rank = 2;
        if (t.startsWith(q)) {
            rank = 0;
        } else {
            for (qsizetype i = 0; i < t.size(); ++i) {
                const bool starts = t[i].isLetterOrNumber() && (i == 0 || !t[i - 1].isLetterOrNumber());
                if (starts && QStringView(t).mid(i).startsWith(q)) {
                    rank = 1;
                    break;
                }
            }
        }
        kept.append({rank, c});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first < b.first;
        return newerFirst(a.second, b.second);
    });
    QList<LinkedNoteCandidate> out;
    for (const auto& [rank, c] : kept) {
        if (out.size() >= limit)
            break;
        out.append(c);
    }
    return out;
}

QString LinkedNotePicker::folderLabel(const QString& folder)
{
    const QStringList pieces = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return {};
    const QString last = pieces.last();
    return last.left(1).toUpper() + last.mid(1);
}

QString LinkedNotePicker::detail(
    const LinkedNoteCandidate& c, const QDateTime& now, const QTimeZone& zone, const QLocale& locale)
{
    QStringList parts;
    const QString folderPart = NotebookPath::isWithin(c.folder, QStringLiteral("meetings"))
        ? LibraryCopy::text("library.action_items.create.meeting", "Meeting")
        : folderLabel(c.folder);
    if (!folderPart.isEmpty())
        parts.append(folderPart);
    if (c.created) {
        const QDateTime local = c.created->toTimeZone(zone);
        const QDate today = now.toTimeZone(zone).date();
        QString datePart;
        if (local.date() == today && c.hasTime)
            datePart = L10n::format(LibraryCopy::text("library.action_items.create.todayAt", "Today, %@"),
                {locale.toString(local.time(), QLocale::ShortFormat)});
        else if (local.date() == today)
            datePart = LibraryCopy::text("library.action_items.create.today", "Today");
        else if (local.date().year() == today.year())
            datePart = locale.toString(local.date(), QStringLiteral("MMM d"));
        else
            datePart = locale.toString(local.date(), QStringLiteral("MMM d, yyyy"));
        if (!datePart.isEmpty())
            parts.append(datePart);
    }
    return parts.join(QStringLiteral(" \u00B7 "));
}

} // namespace tollvane
