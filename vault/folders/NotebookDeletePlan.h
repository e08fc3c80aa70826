#pragma once
#include <QSet>
#include <QString>

namespace tollvane {

// Whether a folder may be deleted after the user confirms, with its note count for the confirmation text.
struct NotebookDeletePlan {
    enum class Case { confirm, refused };
    Case kind = Case::refused;
    QString folder;
    int noteCount = 0;
    bool operator==(const NotebookDeletePlan&) const = default;

    // The folders a user can never delete: dictations, meetings, journal, inbox, attachments.
    static const QSet<QString>& protectedNames();
    // Refused when the whole identity equals a built-in name ignoring case ("Work/inbox" is not refused).
    static NotebookDeletePlan plan(
        const QString& folder, bool isCustomNotebook, int noteCount, const QSet<QString>& builtins);
};

} // namespace tollvane
