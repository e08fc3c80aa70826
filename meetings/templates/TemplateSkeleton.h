#pragma once
#include "meetings/templates/MeetingTemplate.h"

#include <QStringList>
#include <optional>
#include <variant>

namespace tollvane {

// The heading skeleton a template seeds into the meeting's scratch pad, and the tests on a pad's text around it.
// Pure, except the memo, which its owner uses on the main thread only.
struct TemplateSkeleton {
    // "### " + header per section, separated by an empty line, with a final line feed; empty without sections.
    static QString text(const MeetingTemplate& meetingTemplate);
    // The lines trimmed of spaces and tabs, the empty ones dropped.
    static QStringList significantLines(const QString& text);
    static bool isUntouched(const QString& text, const MeetingTemplate& meetingTemplate);
    static bool shouldSeed(const QString& existing, const std::optional<MeetingTemplate>& previous, bool carried);

    // The pad's text with an untouched skeleton counted as nothing; one cached computation.
    class EffectiveTextMemo {
    public:
        QString effective(const QString& text, const std::optional<QString>& seeded);
        int computeCount() const { return m_computeCount; }

    private:
        struct Cache {
            QString text;
            std::optional<QString> seeded;
            QString value;
        };
        std::optional<Cache> m_cache;
        int m_computeCount = 0;
    };
};

// What to do with the pad's text when the template changes while the user may already have typed.
struct MeetingTemplateApplyPlan {
    struct Set {
        QString text, skeleton;
        bool operator==(const Set&) const = default;
    };
    struct Append {
        QString text, skeleton;
        bool operator==(const Append&) const = default;
    };
    struct Keep {
        bool operator==(const Keep&) const = default;
    };
    using Decision = std::variant<Set, Append, Keep>;

    static Decision decide(const QString& buffer, const std::optional<MeetingTemplate>& previous,
        const std::optional<MeetingTemplate>& next, bool carried);
};

// The rows of the template pop-up in the consent alert before a manual start.
struct MeetingTemplatePickerPlan {
    struct Plan {
        QStringList rowTitles;
        int selectedRow = 0;
        QList<std::optional<QString>> rowTemplateIDs; // nothing for "No template"
        bool operator==(const Plan&) const = default;
    };

    static Plan items(const QList<MeetingTemplateCatalog::Entry>& entries, const std::optional<QString>& defaultID,
        const std::optional<QString>& preselectID);
};

} // namespace tollvane
