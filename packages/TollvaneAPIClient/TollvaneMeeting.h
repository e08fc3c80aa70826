#pragma once
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <variant>

namespace apiclient {

// The meeting-notes task: spoken turns become wire turns with short identifiers, are checked against fixed
// limits and written into the "meeting" body; the service's answer is read strictly into an Answer.
struct TollvaneMeeting {
    static constexpr double requestTimeout = 190;
    static constexpr qsizetype maxTurns = 5000;
    static constexpr qsizetype maxTurnIDLength = 64;
    static constexpr qsizetype maxSpeakerBytes = 100;
    static constexpr qsizetype maxTurnBytes = 300000;
    static constexpr qsizetype maxBodyBytes = 600000;
    static constexpr qsizetype maxSections = 20;
    static constexpr qsizetype maxSectionBytes = 200;
    static const QStringList defaultSections;

    struct SpokenTurn {
        std::optional<QString> speaker;
        QString text;
        std::optional<int> sequence;
        bool operator==(const SpokenTurn&) const = default;
    };

    struct Turn {
        QString id;
        std::optional<QString> speaker;
        QString text;
        bool operator==(const Turn&) const = default;
    };

    using KnownTurns = QMap<QString, int>;

    struct TemplatePrompt {
        QString header;
        QString prompt;
        bool operator==(const TemplatePrompt&) const = default;
    };

    struct TemplateSection {
        QString heading;
        QString question;
        bool operator==(const TemplateSection&) const = default;
    };

    // Plain headings, or headings with the questions of the user's template.
    struct Sections {
        std::variant<QStringList, QList<TemplateSection>> value;

        static Sections plain(QStringList headings) { return {std::move(headings)}; }
        static Sections fromTemplate(QList<TemplateSection> sections) { return {std::move(sections)}; }
        bool isPlain() const { return value.index() == 0; }
        QStringList headings() const;
        bool operator==(const Sections&) const = default;
    };

    enum class Refusal { noTurns, tooManyTurns, invalidTurnID, turnsTooLarge, bodyTooLarge };
    static QString toRaw(Refusal refusal);
    static std::optional<Refusal> refusalFromRaw(const QString& raw);

    struct Request {
        QList<Turn> turns;
        Sections sections;
        bool templated = false;
        std::optional<QString> meetingDate;
        KnownTurns knownTurns;
        QByteArray body;
        bool operator==(const Request&) const = default;
    };

    // `send` with the request, or `refused` with why not.
    using Built = std::variant<Request, Refusal>;

    struct Item {
        QString text;
        QStringList evidence;
        bool operator==(const Item&) const = default;
    };

    struct Action {
        QString text;
        QStringList evidence;
        std::optional<QString> owner;
        std::optional<QString> due;
        bool operator==(const Action&) const = default;
    };

    struct Section {
        QString heading;
        QList<Item> items;
        bool operator==(const Section&) const = default;
    };

    struct Answer {
        QList<Item> summary;
        QList<Item> decisions;
        QList<Action> actionItems;
        QList<Item> openQuestions;
        QList<Section> sections;
        // Sections without items do not count.
        bool isEmpty() const;
        bool operator==(const Answer&) const = default;
    };

    struct WireTurns {
        QList<Turn> turns;
        KnownTurns known;
    };

    static WireTurns turns(const QList<SpokenTurn>& spoken);
    static QString truncatedUTF8(const QString& text, qsizetype maxBytes);
    static qsizetype turnBytes(const QList<Turn>& turns);
    static bool isValidTurnID(const QString& id);
    static bool isValidDate(const std::optional<QString>& date);
    static std::pair<Sections, bool> sections(const std::optional<QList<TemplatePrompt>>& templatePrompts);
    static QByteArray body(
        const QList<Turn>& turns, const Sections& sections, const std::optional<QString>& meetingDate);
    static Built build(const QList<Turn>& turns, const KnownTurns& known,
        const std::optional<QList<TemplatePrompt>>& templatePrompts, const std::optional<QString>& meetingDate);
    static std::optional<Answer> decode(const QString& output);
    static std::optional<Answer> decode(const QJsonObject& object);
    static QJsonObject outputObject(const Answer& answer);

    // Wire turns as JSON, shared with the ask and notes-v3 bodies: "id", "text", and "speaker" when present.
    static QJsonArray turnsJson(const QList<Turn>& turns);
    // Check 3 of every meeting-related request: identifiers well formed and unique, in order.
    static bool hasValidUniqueIDs(const QList<Turn>& turns);

    struct NotesV3;
};

} // namespace apiclient
