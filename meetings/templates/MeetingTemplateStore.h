#pragma once
#include "foundation/Result.h"
#include "meetings/templates/MeetingTemplateMarkdown.h"

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <functional>

namespace vaultcrypto {
class VaultLockState;
}

namespace tollvane {

// The user's templates, one Markdown file each in the vault's "Templates" folder. Holds no state: every call reads
// the folder again, synchronously on the caller's thread. Each successful write or removal posts
// "tollvane.meetingTemplatesDidChange" on the main thread's next turn, after the call has returned.
class MeetingTemplateStore {
public:
    using Outcome = Result<QList<MeetingTemplate>, MeetingTemplateValidation::Problem>;

    static constexpr const char* didChangeNotification = "tollvane.meetingTemplatesDidChange";
    static constexpr const char* folderName = "Templates";

    // The backing: readable files by stem, a write, a removal, and the stems of every note file present.
    std::function<QMap<QString, QByteArray>()> list;
    std::function<bool(const QString& stem, const QByteArray& bytes)> write;
    std::function<bool(const QString& stem)> remove;
    std::function<QSet<QString>()> takenStems;

    // Over a folder and the vault's lock state, both captured now; sealed files are opened and written sealed.
    static MeetingTemplateStore onDisk(const QString& directory, const vaultcrypto::VaultLockState& state);
    // "<vault root>/Templates".
    static QString folder(const QString& vaultRoot);
    // The templates of a vault's folder under the vault session's lock state now; none without a vault.
    static QList<MeetingTemplate> loadFrom(const std::optional<QString>& vaultRoot);

    // One template per id (the file whose stem sorts first wins), sorted by name.
    QList<MeetingTemplate> load() const;
    Outcome create(const QString& name, const QList<MeetingTemplate::Section>& sections) const;
    Outcome update(const MeetingTemplate& meetingTemplate) const;
    Outcome duplicate(const QString& id) const;
    Outcome deleteTemplate(const QString& id) const; // deleting what is not there succeeds

    static QString slug(const QString& name);

private:
    struct ParsedFile {
        QString stem;
        MeetingTemplate meetingTemplate;
    };
    QList<ParsedFile> parsedFiles() const;
    Outcome writeNew(const MeetingTemplate& meetingTemplate, const QList<MeetingTemplate>& existing) const;
};

} // namespace tollvane
