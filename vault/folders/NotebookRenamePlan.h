#pragma once
#include <QSet>
#include <QString>
#include <QStringList>

namespace tollvane {

enum class NotebookRenameRejection { invalidName, duplicate };

// The identity a renamed notebook gets (its parent kept), or why the new name is refused.
struct NotebookRenamePlan {
    enum class Case { rename, rejected };
    Case kind = Case::rejected;
    QString from;
    QString to;
    NotebookRenameRejection rejection = NotebookRenameRejection::invalidName;
    bool operator==(const NotebookRenamePlan&) const = default;

    static NotebookRenamePlan renaming(QString from, QString to)
    {
        return {Case::rename, std::move(from), std::move(to), NotebookRenameRejection::invalidName};
    }
    static NotebookRenamePlan rejecting(NotebookRenameRejection why) { return {Case::rejected, {}, {}, why}; }

    static NotebookRenamePlan plan(
        const QString& from, const QString& to, const QStringList& existing, const QSet<QString>& builtins);
};

} // namespace tollvane
