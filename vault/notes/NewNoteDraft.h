#pragma once
#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace vaultcrypto {
class VaultLockState;
}

namespace tollvane {

// Where a new note goes: a folder the user picked, or wherever filing decides.
struct NewNoteDestination {
    enum class Case { folder, automatic };
    Case kind = Case::automatic;
    QString folderName; // a vault-relative folder identity, for `folder`

    static NewNoteDestination folder(QString name) { return {Case::folder, std::move(name)}; }
    static NewNoteDestination automatic() { return {}; }
    bool operator==(const NewNoteDestination& other) const
    {
        return kind == other.kind && (kind == Case::automatic || folderName == other.folderName);
    }

    // Never offered as a destination (compared lower-cased): "inbox" and "manual".
    static const QStringList excludedFolders;

    // {"auto":{}} or {"folder":{"_0":name}}.
    QJsonValue toJson() const;
    // An object with exactly one known key; otherwise none, with `error` set.
    static std::optional<NewNoteDestination> fromJson(const QJsonValue& value, QString* error = nullptr);
};

// The new-note composer's state, kept as one JSON file so nothing typed is lost.
struct NewNoteDraft {
    QUuid sessionID;
    QString body;
    QStringList tags;
    QString pendingTagText;
    NewNoteDestination destination;
    std::optional<QString> title; // absent when the title field is empty

    bool operator==(const NewNoteDraft&) const = default;

    bool isWorthPersisting() const;

    QByteArray toJson() const;
    static std::optional<NewNoteDraft> fromJson(const QByteArray& json, QString* error = nullptr);
};

// The draft file "new-note-draft.json" in `dir`, sealed while the vault is encrypted and unlocked. Every file
// error is swallowed: the draft is a safety net and never interrupts typing. Main thread.
struct NewNoteDraftStore {
    QString dir;

    static constexpr const char* fileName = "new-note-draft.json";
    // The application-support folder "Marrowbeck".
    static QString defaultDir();
    static NewNoteDraftStore standard() { return {defaultDir()}; }
    QString path() const;

    // Nothing is written while the vault is locked.
    void save(const NewNoteDraft& draft, const vaultcrypto::VaultLockState& state) const;
    void clear() const;
    // A sealed draft opens only while the vault is unlocked.
    std::optional<NewNoteDraft> load(const vaultcrypto::VaultLockState& state) const;
};

} // namespace tollvane
