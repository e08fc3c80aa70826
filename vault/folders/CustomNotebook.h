#pragma once
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace tollvane {

// What is wrong with one folder-name component, in the order it is checked.
enum class FolderSegmentProblem { illegal, leadingDot, tooLong };

// A folder the user registered with a description for the filing prompt. `name` is its folder identity.
struct CustomNotebook {
    QString name;
    QString about;
    bool operator==(const CustomNotebook&) const = default;

    static const QSet<QString>& reservedNames(); // nine built-in names
    static const QString hostileCharacters; // / \ : * ? " < > |

    static std::optional<FolderSegmentProblem> segmentProblem(const QString& component);
    // The trimmed name a new notebook gets; none when refused.
    static std::optional<QString> normalized(const QString& name);
    // The same test for names already on disk: longer than 40 characters is tolerated.
    static std::optional<QString> normalizedExisting(const QString& name);
    static QString sanitizedAbout(const QString& about);

    // The folders the filing step may choose: "dictations" and every top-level notebook.
    static QSet<QString> allowedFolders(const QList<CustomNotebook>& custom);
    static QString folderContractLine(const QList<CustomNotebook>& custom);
};

} // namespace tollvane
