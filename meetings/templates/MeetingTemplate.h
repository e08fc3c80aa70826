#pragma once
#include <QList>
#include <QString>
#include <optional>

namespace tollvane {

// A meeting template: the sections a meeting note should have, each a header and a guiding question. Values;
// built-ins live only in the application, custom templates only as Markdown files in the vault.
struct MeetingTemplate {
    struct Section {
        QString header; // without "#" marks
        QString prompt; // may be empty or hold several lines
        bool operator==(const Section&) const = default;
    };

    QString id;
    QString name;
    QList<Section> sections;

    bool operator==(const MeetingTemplate&) const = default;

    // The content of a new custom template; its id is made once per process.
    static const MeetingTemplate& starter();
};

// The built-ins, the merge of built-in and custom templates for pickers, and the lookup of an id. Pure; the
// statics are built on first use and safe to read from any thread afterwards.
struct MeetingTemplateCatalog {
    enum class Origin { builtin, custom };

    struct Entry {
        MeetingTemplate meetingTemplate;
        Origin origin;
        bool operator==(const Entry&) const = default;
    };

    static const QList<MeetingTemplate>& builtins();

    // Built-ins first, then custom templates, each part sorted by name (locale-aware, case-insensitive, stable).
    static QList<Entry> merged(const QList<MeetingTemplate>& builtins, const QList<MeetingTemplate>& user);
    // The first custom template with the id, else the built-in; no fallback to a default.
    static std::optional<MeetingTemplate> resolve(const QString& id, const QList<MeetingTemplate>& user);

    // The template a meeting follows: its chosen id when that resolves, else the default id when set and resolving,
    // else none (an explicit id that no longer resolves falls back to the default).
    static std::optional<MeetingTemplate> applying(const std::optional<QString>& activeID,
        const std::optional<QString>& defaultID, const QList<MeetingTemplate>& user);

    // Sorts stably by name with the user's locale, ignoring case.
    static void sortByName(QList<MeetingTemplate>& templates);
};

} // namespace tollvane
