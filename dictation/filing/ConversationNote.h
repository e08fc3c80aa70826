#pragma once
#include "tasks/ActionItem.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace tollvane {

// The text of one running conversation note: frontmatter, a header regenerated from the log (summary, open
// decisions, action items) and the log of dictated messages after the log marker. Every edit is a literal
// change of whole lines, and every value from outside (a window title, a model's tags or project) is written as
// YAML that reads back as itself. A note without its frontmatter or marker is left as it is by every edit but
// appendEntry. Pure; any thread.
struct ConversationNote {
    static constexpr const char* logMarker = "<!--marrowbeck:log-->";

    // An action item's identity: its text, owner and due day as a task line reads them back.
    struct Identity {
        QString text;
        std::optional<QString> owner;
        std::optional<QString> due;
        bool operator==(const Identity&) const = default;
        static Identity of(const ActionItem& item);
    };

    static QString newNote(
        const QString& app, const std::optional<QString>& thread, const QStringList& people, const QString& createdISO);
    static QString replaceHeader(const QString& note, const QString& summary, const QStringList& decisions,
        const std::vector<ActionItem>& actionItems);
    static QString setTags(const QString& note, const QStringList& tags);
    static QString setProject(const QString& note, const QString& project);
    static QString setUpdated(const QString& note, const QString& updatedISO);
    // The note ended with a line feed, then "\n### <time>: <day>\n\n<text>\n".
    static QString appendEntry(const QString& note, const QString& time, const QString& day, const QString& text);
    // The log after the marker (after its "## Log" heading), trimmed; "" without the marker.
    static QString logText(const QString& note);

    // YAML for one value: plain where a reader takes it as that very string, else double-quoted with escapes.
    static QString yamlScalar(const QString& value);
    static QString yamlQuoted(const QString& value);
    // A list key: a flow list, or a block list when an item holds a comma (which the vault's own reader splits at).
    static QStringList yamlListLines(const QString& key, const QStringList& values);
};

} // namespace tollvane
