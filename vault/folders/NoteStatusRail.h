#pragma once
#include "vault/folders/NoteStatus.h"

#include <QList>
#include <QString>
#include <optional>

namespace tollvane {

// The choices of the status picker in a note's properties rail.
struct NoteStatusRail {
    struct Option {
        enum class Case { status, own, none, create };
        Case kind = Case::none;
        NoteStatus status; // status
        QString text; // own
        bool operator==(const Option&) const = default;

        static Option ofStatus(const NoteStatus& s) { return {Case::status, s, {}}; }
        static Option ofOwn(const QString& t) { return {Case::own, {}, t}; }
        static Option none() { return {Case::none, {}, {}}; }
        static Option create() { return {Case::create, {}, {}}; }
        QString title() const;
    };

    // No status, every status in list order, the note's own text when the list does not know it, Create.
    static QList<Option> options(const NoteStatuses& list, const std::optional<QString>& current);
    // The option that stands for the note's status text.
    static Option currentOption(const NoteStatuses& list, const std::optional<QString>& current);
};

} // namespace tollvane
