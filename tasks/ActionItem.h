#pragma once
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <optional>
#include <utility>
#include <vector>

class QRegularExpression;

namespace tollvane {

enum class TaskPriority : quint8 { high, medium, low, normal };

QString toRaw(TaskPriority priority);
std::optional<TaskPriority> taskPriorityFromRaw(const QString& raw);

struct TaskPriorityRules {
    // The mark a line carries for the priority; empty for normal.
    static QString mark(TaskPriority priority);
    // A word from a model or a form: "high", "medium", "low" (any case, padded); anything else is normal.
    static TaskPriority from(const std::optional<QString>& word);
    // The highest priority whose mark the text holds.
    static TaskPriority fromLine(const QString& text);
    // Every priority mark, each with the U+FE0F an emoji picker types after it.
    static const QRegularExpression& marks();
};

enum class ActionItemOwnership { mine, others };

// One task line's fields. Whether the box is ticked is not a field: parse returns it beside the item.
struct ActionItem {
    enum class OwnerConfidence : quint8 { high, low };

    QString text;
    std::optional<QString> owner;
    std::optional<QString> due;
    TaskPriority priority = TaskPriority::normal;
    OwnerConfidence ownerConfidence = OwnerConfidence::high;
    std::optional<QString> doneOn;
    QStringList tags;

    bool operator==(const ActionItem&) const = default;

    // Stamps as read, U+FE0F after the mark allowed; lines are written without it.
    static const QString doneDatePattern; // "✅\uFE0F? \d{4}-\d{2}-\d{2}"
    static const QString cancelledDatePattern; // "❌\uFE0F? \d{4}-\d{2}-\d{2}"
    static const QString unclearOwnerMarker; // "(owner unclear)"

    QString renderLine(bool done) const;
    static std::optional<std::pair<ActionItem, bool>> parseLine(const QString& line);

    static QString completionDay(const QDateTime& date, const QTimeZone& timeZone);
    static std::optional<ActionItem> fromJSONObject(const QJsonObject& object);
    // Undefined or null stands for "nothing".
    static std::vector<ActionItem> parseArray(const QJsonValue& value);
    static OwnerConfidence parseOwnerConfidence(const QJsonValue& value);

    // Letters, decimal digits, "-", "/" and "_", with at least one character that is not a digit.
    static bool isTagWord(const QString& word);
    // The whole text is a "yyyy-MM-dd"-shaped day.
    static bool isDay(const QString& text);
};

QString toRaw(ActionItem::OwnerConfidence confidence);

struct ActionItemOwnershipRules {
    static ActionItemOwnership classify(
        const std::optional<QString>& owner, bool micAttributed, ActionItem::OwnerConfidence ownerConfidence);
};

} // namespace tollvane
