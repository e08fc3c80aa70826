#pragma once
#include "vault/VaultDoc.h"
#include "vault/ingest/IngestHealth.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

namespace tollvane {

// The header texts of the phone-notes page, from the phone import's state.
struct PhoneNotesPresentation {
    struct Badge {
        enum class Tone { ok, waiting, alert, idle };
        QString title;
        std::optional<QString> subline;
        Tone tone = Tone::idle;
        bool operator==(const Badge&) const = default;
    };
    struct Trailing {
        enum class Kind { sentence, cta };
        Kind kind = Kind::sentence;
        QString text;
        bool operator==(const Trailing&) const = default;
    };
    struct HeaderStats {
        std::optional<QString> countText;
        std::optional<Trailing> trailing;
        bool operator==(const HeaderStats&) const = default;
    };
    struct Row {
        QString title;
        QString snippet;
        QString dateText;
        bool operator==(const Row&) const = default;
    };

    static std::optional<QDateTime> lastPhoneNoteDate(
        const std::optional<QDateTime>& ledgerLastFiledAt, const QList<std::optional<QDateTime>>& importedFileDates);
    static Badge badge(const IngestHealthState& health, const QDateTime& now);
    // The dot of a tone, as 0xRRGGBB: mint, yellow, coral, gray.
    static quint32 toneHex(Badge::Tone tone);
    static HeaderStats headerStats(const IngestHealthState& health, int noteCount, const QDateTime& now);
    // iCloud Drive has no settings pane on this system: what the page says in place of the button that opened it.
    static QString icloudOffExplanation();
};

// Which notes the phone-notes page lists and in which order.
struct PhoneNotesList {
    using ParseCreated = std::function<std::optional<QDateTime>(const QString& created)>;
    // Never in "meetings" or below; always in "Phone Notes" or below; otherwise when the ledger filed it (its path
    // without ".md" or ".mdlock"). Exact, case-sensitive comparisons.
    static bool isPhoneNote(const VaultDoc& doc, const QSet<QString>& ledgerVaultPaths);
    // Newest creation date first; undated notes after the dated ones, in the model's order.
    static VaultDocs select(const VaultDocs& docs, const QSet<QString>& ledgerVaultPaths, const ParseCreated& parse);
    // The health the header shows: a connected state takes the newest of its date and the notes' dates.
    static IngestHealthState headerHealth(
        const IngestHealthState& health, const VaultDocs& phoneNotes, const ParseCreated& parse);
    static std::optional<QDateTime> parseISO(const QString& created);
    // The row of a note until the notes list's date column and snippet are hosted here.
    static PhoneNotesPresentation::Row plainRow(const VaultDoc& doc, const ParseCreated& parse);
};

} // namespace tollvane
