#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <optional>
#include <variant>

namespace tollvane {

// What the note page shows around the editor, from a note's record, its raw text and the account. Pure.
struct NotePropertiesModel {
    enum class RowKind { folder, tags, created, source };
    struct FolderValue {
        QString identity;
        QString title;
        std::optional<QString> emoji;
        bool operator==(const FolderValue&) const = default;
    };
    using Value = std::variant<QString, FolderValue, QStringList>; // text, folder, tags
    struct Row {
        RowKind kind = RowKind::folder;
        QString label;
        Value value;
        QString id() const;
        bool operator==(const Row&) const = default;
    };
    struct Collaborator {
        QString id;
        QString name;
        QString initials;
        bool isAgent = false;
        bool operator==(const Collaborator&) const = default;
    };
    struct Stamps {
        std::optional<QString> source;
        std::optional<QString> updated;
        std::optional<QString> createdBy;
        std::optional<QString> editedBy;
        bool operator==(const Stamps&) const = default;
    };
    struct EditedLine {
        QString text;
        bool byAgent = false;
        bool operator==(const EditedLine&) const = default;
    };
    // The sidebar's account row, as far as the collaborators need it.
    struct AccountRow {
        bool isSignedIn = false;
        QString label;
        QString initials;
    };

    static QList<Row> rows(const QString& folderIdentity, const QStringList& tags,
        const std::optional<QString>& createdISO, const std::optional<QString>& source, const QTimeZone& timeZone,
        const std::optional<QString>& folderEmoji);
    static std::optional<QString> sourceText(const std::optional<QString>& source);
    static std::optional<QString> editedLine(const std::optional<QString>& updatedISO, const QDateTime& now);
    static std::optional<EditedLine> editedLine(const std::optional<QString>& updatedISO,
        const std::optional<QString>& editedBy, const std::optional<QDateTime>& modified, const QDateTime& now);
    static QList<Collaborator> collaborators(const std::optional<QString>& createdBy,
        const std::optional<QString>& editedBy, const std::optional<AccountRow>& account);
    static Stamps stamps(const QString& rawNoteText);

    // The agent check: 1 to 32 of a-z, 0-9 and "-" after trimming; the display name, or none.
    static std::optional<QString> agentDisplayName(const std::optional<QString>& stamp);
    // An internet date and time, with or without fractional seconds; none for anything else.
    static std::optional<QDateTime> parseInternetDate(const std::optional<QString>& text);
};

} // namespace tollvane
