#pragma once
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// Which conversation a pasted dictation belongs to, read from the paste target's window title. Pure; any thread.
struct ConversationKey {
    static const QSet<QString>& ownBundleIds();
    // The application key ("slack", "messages") of a messaging application, none for any other.
    static std::optional<QString> appKey(const QString& bundleId);

    // Lower case, letters and numbers kept, every other run one hyphen, no hyphen at either end.
    static QString slug(const QString& text);
    static std::optional<QString> parseSlack(const std::optional<QString>& windowTitle);
    struct Messages {
        std::optional<QString> thread;
        QStringList people;
    };
    static Messages parseMessages(const std::optional<QString>& windowTitle);
};

// Where the thread notes live: `dir` is the vault's "dictations" folder.
struct ConversationStore {
    QString dir;
    // dir/app/<thread>.md, or dir/app/_<app>.md without a thread.
    QString path(const QString& app, const std::optional<QString>& thread) const;
};

} // namespace tollvane
