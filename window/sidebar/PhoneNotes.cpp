#include "window/sidebar/PhoneNotes.h"

#include "design/L10n.h"
#include "diagnostics/MarrowbeckDateFormat.h"
#include "window/chrome/ShellStatusBar.h"
#include "window/notechrome/LibraryCopy.h"

#include <algorithm>

namespace tollvane {

namespace {

QString connectedSubline(const QDateTime& date, const QDateTime& now)
{
    return L10n::format(
        LibraryCopy::text("library.phone_notes.connected_subline", "Last note from your iPhone %@"),
        {LibraryCopy::agoPhrase(ShellStatusBar::age(date, now))});
}

QString waitingCta()
{
    return LibraryCopy::text("library.phone_notes.waiting_cta", "Unlock your vault to file them.");
}

QString stem(const QString& path)
{
    if (path.endsWith(QLatin1String(".mdlock")))
        return path.chopped(7);
    if (path.endsWith(QLatin1String(".md")))
        return path.chopped(3);
    return path;
}

bool within(const QString& folder, const QString& top)
{
    return folder == top || folder.startsWith(top + u'/');
}

} // namespace

std::optional<QDateTime> PhoneNotesPresentation::lastPhoneNoteDate(
    const std::optional<QDateTime>& ledgerLastFiledAt, const QList<std::optional<QDateTime>>& importedFileDates)
{
    std::optional<QDateTime> latest = ledgerLastFiledAt;
    for (const auto& d : importedFileDates)
        if (d && (!latest || *d > *latest))
            latest = d;
    return latest;
}

QString PhoneNotesPresentation::icloudOffExplanation()
{
    return LibraryCopy::text("library.phone_notes.icloud_off_explanation",
        "Phone notes travel through iCloud Drive. Turn it on for Tollvane on your iPhone.");
}

PhoneNotesPresentation::Badge PhoneNotesPresentation::badge(const IngestHealthState& health, const QDateTime& now)
{
    using C = IngestHealthState::Case;
    switch (health.kind) {
    case C::connected:
        return {LibraryCopy::text("library.phone_notes.connected_status", "Connected"),
            health.lastFiledAt ? std::optional(connectedSubline(*health.lastFiledAt, now)) : std::nullopt,
            Badge::Tone::ok};
    case C::waitingOnVault:
        return {LibraryCopy::phoneNotesWaitingCount(health.count), waitingCta(), Badge::Tone::waiting};
    case C::needsAttention:
        return {LibraryCopy::phoneNotesNeedsAttentionTitle(health.count),
            LibraryCopy::phoneNotesNeedsAttentionSubline(health.reason), Badge::Tone::alert};
    case C::icloudOff:
        return {LibraryCopy::text("library.phone_notes.icloud_off_title", "iCloud Drive is off"), icloudOffExplanation(),
            Badge::Tone::alert};
    case C::neverConnected:
        return {LibraryCopy::text("library.phone_notes.never_connected_status", "Waiting for your phone"),
            std::nullopt, Badge::Tone::idle};
    }
    return {};
}

PhoneNotesPresentation::HeaderStats PhoneNotesPresentation::headerStats(
    const IngestHealthState& health, int noteCount, const QDateTime& now)
{
    using C = IngestHealthState::Case;
    HeaderStats stats;
    if (health.kind != C::neverConnected)
        stats.countText = QString::number(noteCount);
    switch (health.kind) {
    case C::connected:
        if (health.lastFiledAt)
            stats.trailing = Trailing {Trailing::Kind::sentence, connectedSubline(*health.lastFiledAt, now)};
        break;
    case C::waitingOnVault:
        stats.trailing = Trailing {Trailing::Kind::sentence, waitingCta()};
        break;
    case C::needsAttention:
        stats.trailing
            = Trailing {Trailing::Kind::sentence, LibraryCopy::phoneNotesNeedsAttentionSubline(health.reason)};
        break;
    case C::icloudOff:
        // No settings pane to open here: a sentence says what to do instead of a button.
        stats.trailing = Trailing {Trailing::Kind::sentence, icloudOffExplanation()};
        break;
    case C::neverConnected:
        break;
    }
    return stats;
}

quint32 PhoneNotesPresentation::toneHex(Badge::Tone tone)
{
    switch (tone) {
    case Badge::Tone::ok:
        return 0x3DD68C;
    case Badge::Tone::waiting:
        return 0xFFC300;
    case Badge::Tone::alert:
        return 0xFF5A5F;
    case Badge::Tone::idle:
        break;
    }
    return 0x787878;
}

bool PhoneNotesList::isPhoneNote(const VaultDoc& doc, const QSet<QString>& ledgerVaultPaths)
{
    if (within(doc.folder, QStringLiteral("meetings")))
        return false;
    if (within(doc.folder, QStringLiteral("Phone Notes")))
        return true;
    return !ledgerVaultPaths.isEmpty() && ledgerVaultPaths.contains(stem(doc.path));
}

std::optional<QDateTime> PhoneNotesList::parseISO(const QString& created)
{
    return MarrowbeckDateFormat::isoDate(created);
}

VaultDocs PhoneNotesList::select(const VaultDocs& docs, const QSet<QString>& ledgerVaultPaths, const ParseCreated& parse)
{
    VaultDocs out;
    for (const VaultDoc& doc : docs)
        if (isPhoneNote(doc, ledgerVaultPaths))
            out.append(doc);
    const auto date = [&](const VaultDoc& d) -> std::optional<QDateTime> {
        return d.created && !d.created->isEmpty() ? parse(*d.created) : std::nullopt;
    };
    std::stable_sort(out.begin(), out.end(), [&](const VaultDoc& a, const VaultDoc& b) {
        const auto da = date(a);
        const auto db = date(b);
        if (da && db)
            return *da > *db;
        return da.has_value() && !db.has_value();
    });
    return out;
}

IngestHealthState PhoneNotesList::headerHealth(
    const IngestHealthState& health, const VaultDocs& phoneNotes, const ParseCreated& parse)
{
    if (health.kind != IngestHealthState::Case::connected)
        return health;
    QList<std::optional<QDateTime>> dates;
    for (const VaultDoc& d : phoneNotes)
        dates << (d.created && !d.created->isEmpty() ? parse(*d.created) : std::nullopt);
    return IngestHealthState::connected(PhoneNotesPresentation::lastPhoneNoteDate(health.lastFiledAt, dates));
}

PhoneNotesPresentation::Row PhoneNotesList::plainRow(const VaultDoc& doc, const ParseCreated& parse)
{
    QString snippet;
    for (const QString& line : doc.bodyText().split(u'\n')) {
        const QString t = line.trimmed();
        if (!t.isEmpty() && !t.startsWith(u'#')) {
            snippet = t.left(120);
            break;
        }
    }
    const auto date = doc.created && !doc.created->isEmpty() ? parse(*doc.created) : std::nullopt;
    return {doc.title, snippet, date ? MarrowbeckDateFormat::day(*date) : QString()};
}

} // namespace tollvane
