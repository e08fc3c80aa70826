#pragma once
#include "foundation/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <optional>

namespace tollvane {

// The dot colour of a status, in the order colour choices are listed.
enum class NoteStatusColor { gray, yellow, green, blue, red, purple };

QString toRaw(NoteStatusColor color);
std::optional<NoteStatusColor> noteStatusColorFromRaw(const QString& raw);

struct NoteStatusColors {
    static constexpr std::array<NoteStatusColor, 6> all {NoteStatusColor::gray, NoteStatusColor::yellow,
        NoteStatusColor::green, NoteStatusColor::blue, NoteStatusColor::red, NoteStatusColor::purple};
    // The localized title ("Gray", "Yellow", ...).
    static QString title(NoteStatusColor color);
};

// One user-defined status. Notes carry it by name; the id only names it inside the list.
struct NoteStatus {
    QString id; // fixed slug, ^[a-z0-9][a-z0-9_-]{0,39}$
    QString name;
    NoteStatusColor color = NoteStatusColor::gray;
    bool operator==(const NoteStatus&) const = default;
};

using NoteStatuses = QList<NoteStatus>;

// Why a list operation was refused.
struct NoteStatusRefusal {
    enum class Case { empty, tooLong, duplicate, full, gone, reserved };
    Case kind = Case::empty;
    QString name; // reserved: the cleaned name
    bool operator==(const NoteStatusRefusal&) const = default;

    static NoteStatusRefusal of(Case c, QString n = {}) { return {c, std::move(n)}; }
    QString message() const;
};

using NoteStatusListResult = Result<NoteStatuses, NoteStatusRefusal>;

// Pure operations over the status list; none touches storage. Any thread.
struct NoteStatusList {
    static constexpr int maxCount = 50;
    static constexpr int maxNameBytes = 64;
    static const QString storageKey; // "noteStatuses"

    static NoteStatuses defaults();
    static bool isReserved(const QString& name);

    static QString cleanName(const QString& raw);
    static bool isUsableName(const QString& text);
    static bool isValidID(const QString& id);
    static QString makeID(const QString& cleanedName, const NoteStatuses& existing);

    static NoteStatusListResult add(const QString& name, NoteStatusColor color, const NoteStatuses& list);
    static NoteStatusListResult rename(const QString& id, const QString& name, const NoteStatuses& list);
    static NoteStatusListResult recolor(const QString& id, NoteStatusColor color, const NoteStatuses& list);
    static NoteStatuses move(const QString& id, int offset, const NoteStatuses& list);
    static NoteStatusListResult remove(const QString& id, const NoteStatuses& list);
    static std::optional<NoteStatus> lookup(const std::optional<QString>& statusText, const NoteStatuses& list);

    static QByteArray encode(const NoteStatuses& list);
    static NoteStatuses decode(const std::optional<QByteArray>& data);
    // Whether `data` decodes with every entry taken (nothing skipped, nothing read as the defaults).
    static bool decodesWhole(const QByteArray& data);
};

} // namespace tollvane
