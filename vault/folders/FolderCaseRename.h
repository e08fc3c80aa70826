#pragma once
#include <QList>
#include <QString>
#include <functional>

namespace tollvane {

// A folder rename as folder moves: one move, or two through a temporary name beside the folder when only the
// letter case changes (case-insensitive volumes cannot rename a folder onto its own other-case name).
struct FolderCaseRename {
    struct Step {
        QString from;
        QString to;
        bool operator==(const Step&) const = default;
    };
    // `isTaken` says whether anything exists at an identity under the vault root.
    static QList<Step> steps(
        const QString& from, const QString& to, const std::function<bool(const QString&)>& isTaken);

    // Carries the steps out with `move`; when one fails, the steps already done are moved back, last first,
    // and the result is false (nothing changed).
    static bool perform(
        const QList<Step>& steps, const std::function<bool(const QString& from, const QString& to)>& move);
};

} // namespace tollvane
