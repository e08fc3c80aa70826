#pragma once
#include "foundation/Result.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// Why a text is not a valid folder identity.
enum class NotebookPathRejection { invalidName, tooDeep, parentCannotHost };

// The folder identity rules: a path below the vault root, segments joined with "/", at most 8 deep. Every
// function splits its identity on "/" and drops empty pieces first. Pure; any thread.
struct NotebookPath {
    QStringList segments; // trimmed, none empty, at most 8
    bool operator==(const NotebookPath&) const = default;
    QString identity() const { return segments.join(u'/'); }

    static constexpr int maxDepth = 8;
    static const QSet<QString>& systemContentFolders(); // dictations, meetings, journal

    using Parsed = Result<NotebookPath, NotebookPathRejection>;
    static Parsed parse(const QString& path, bool validatingLeaf);
    static Parsed make(const std::optional<QString>& parent, const QString& name);
    static bool canHostChildren(const QString& identity);
    static bool isSystemFolderName(const QString& name);
    static QString topLevelSegment(const QString& identity);
    static bool isWithin(const QString& identity, const QString& top);
    static std::optional<QString> parentIdentity(const QString& identity);
    static QStringList ancestorIdentities(const QString& identity);
    // The last segment; an identity without segments comes back unchanged.
    static QString displayName(const QString& identity);

    // The localized message a screen shows for a rejection.
    static QString message(NotebookPathRejection rejection);
};

} // namespace tollvane
