#pragma once
#include "secondbrain/SecondBrainRecords.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace tollvane {

// What the door knows of each local agent and the user's decision about it, as kept in
// "second-brain-door-registry.json". Dates are stored as seconds since 2001-01-01T00:00:00Z. Pure.
struct SecondBrainClientRegistry {
    enum class Status { pending, approved, denied };
    static QString toRaw(Status status);
    static std::optional<Status> statusFromRaw(const QString& raw);

    struct Client {
        QString id;
        QString displayName;
        Status status = Status::pending;
        QDateTime firstSeen;
        QDateTime lastSeen;
        bool operator==(const Client&) const = default;
    };

    struct Registry {
        QList<Client> clients;
        const Client* find(const QString& clientID) const;
        bool operator==(const Registry&) const = default;
    };

    // The first client of that id takes the decision and `now` as its last sighting; no id, no change.
    static Registry approve(const QString& clientID, const QDateTime& now, const Registry& registry);
    static Registry deny(const QString& clientID, const QDateTime& now, const Registry& registry);

    static QByteArray encode(const Registry& registry);
    // None when any key is missing, of the wrong type, or a status is not one of the three.
    static std::optional<Registry> decode(const QByteArray& data);
};

enum class SecondBrainDoorVerb { capture, search, read, fileAnswer };

struct SecondBrainDoorVerbs {
    static QString toRaw(SecondBrainDoorVerb verb); // "capture", "search", "read", "file-answer"
    static std::optional<SecondBrainDoorVerb> fromRaw(const QString& raw);
};

// What clients did through the door, as kept in "second-brain-door-access-log.json" (a JSON array).
struct SecondBrainAccessLog {
    struct Entry {
        QString clientID;
        SecondBrainDoorVerb verb = SecondBrainDoorVerb::search;
        QString target;
        QDateTime at;
        bool operator==(const Entry&) const = default;
    };
    // The newest entries kept when we write the log; older ones fall off the front.
    static constexpr int keptEntries = 500;

    static QByteArray encode(const QList<Entry>& entries);
    static std::optional<QList<Entry>> decode(const QByteArray& data);
    // One entry as compact JSON, and back; none when a key is missing or of the wrong type.
    static QByteArray entryJson(const Entry& entry);
    static std::optional<Entry> entryOf(const QByteArray& json);
    static std::optional<Entry> entryOf(const QJsonObject& object);
};

// The stored date form: seconds since 2001-01-01T00:00:00Z, maybe with a fraction.
struct SecondBrainDoorDate {
    static double toStored(const QDateTime& date);
    static QDateTime fromStored(double seconds);
};

struct SecondBrainDoorClientRowPresentation {
    struct Row {
        QString id;
        QString displayName;
        QString statusLabel;
        SecondBrainRelativeTime::Age lastSeenAge;
        bool operator==(const Row&) const = default;
    };
    static QString statusLabel(SecondBrainClientRegistry::Status status);
    // One row per client, most recently seen first.
    static QList<Row> rows(const SecondBrainClientRegistry::Registry& registry, const QDateTime& now);
};

struct SecondBrainAccessLogPresentation {
    struct Row {
        QString clientLabel;
        QString verbLabel;
        QString target;
        SecondBrainRelativeTime::Age age;
        bool operator==(const Row&) const = default;
    };
    static QString verbLabel(SecondBrainDoorVerb verb);
    // Newest first; a client is named by its display name when the registry knows it.
    static QList<Row> rows(const QList<SecondBrainAccessLog::Entry>& entries,
        const SecondBrainClientRegistry::Registry& registry, const QDateTime& now);
};

// The consent sheet's texts; fixed English.
struct SecondBrainDoorConsentPresentation {
    struct Prompt {
        QString title;
        QString body;
        QString allowButton;
        QString denyButton;
        bool operator==(const Prompt&) const = default;
    };
    static Prompt present(const QString& clientName);
};

} // namespace tollvane
