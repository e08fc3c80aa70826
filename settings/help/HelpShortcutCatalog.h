#pragma once
#include "editor/blocks/BlockMove.h"
#include "platform/hotkeys/KeyChord.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <variant>

namespace tollvane {

// Everything the Help page lists, as plain values: the quick links, the keyboard shortcuts (the global hot keys
// with their bindings now, then the window's own keys) and the Markdown a user types for each block. Texts come
// from the "Library" table. Chord texts are written with the Mac glyphs (⌃ ⌥ ⇧ ⌘) the copy uses everywhere; the
// page shows them with the desktop's key names.
struct HelpShortcutCatalog {
    enum class QuickLinkTarget { docs, connectAI, actionItems, phoneNotes };
    enum class QuickLinkTint { yellow, grape, mint, coral };
    struct QuickLink {
        QString id;
        QString title;
        QString subtitle;
        QuickLinkTarget target;
        QUrl url; // docs only
        QuickLinkTint tint;
        QString symbol;
        bool operator==(const QuickLink&) const = default;
    };
    struct ShortcutRow {
        QString id;
        QString label;
        QStringList keys; // one chord text
        bool operator==(const ShortcutRow&) const = default;
    };
    struct MarkdownRow {
        BlockInsertion::Kind kind;
        QString code;
        QString description;
        bool operator==(const MarkdownRow&) const = default;
    };
    struct Section {
        QString id; // "shortcuts" or "markdown"
        QString title;
        std::variant<QList<ShortcutRow>, QList<MarkdownRow>> content;
        bool operator==(const Section&) const = default;
    };
    // The global hot keys' chord texts now; none for an unbound key.
    struct LiveBindings {
        std::optional<QString> dictateChord;
        std::optional<QString> meetingChord;
        std::optional<QString> quickCaptureChord;
        bool operator==(const LiveBindings&) const = default;
    };

    static QList<QuickLink> quickLinks(
        const std::optional<QUrl>& docsURL, bool hasConnectAI, bool hasActionItems, bool hasPhoneNotes);
    static QList<ShortcutRow> globalRows(const LiveBindings& live);
    // The eleven keys of the window, built once.
    static const QList<ShortcutRow>& inAppRows();
    static QList<MarkdownRow> markdownRows(const QMap<BlockInsertion::Kind, QString>& labels);
    // The shortcut card (when it has rows) and the Markdown card (when it has rows), in that order.
    static QList<Section> sections(const LiveBindings& live, const QMap<BlockInsertion::Kind, QString>& labels);

    // ⌥ ⇧ ⌘ in that order before the key; an empty key stays empty.
    static QStringList chord(const QString& key, bool shift, bool option);
};

struct HelpLiveBindings {
    // A global binding's chord text: ⌃ (Super) ⌥ (Alt) ⇧ ⌘ (Ctrl) in that order, then the key; none when unbound
    // or when the key has no name.
    static std::optional<QString> hint(const std::optional<KeyChord>& binding);
    // The key caps a chord text shows as: the desktop's names of the modifiers in its order (Ctrl, Alt, Shift,
    // Super), then the key.
    static QStringList caps(const QString& chordText);
};

} // namespace tollvane
