#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace tollvane {

// How a task's text is shown: marks and mentions removed, the owner pulled out.
struct TaskDisplay {
    static const QStringList signifierEmoji; // "⏫", "🔼", "🔽"
    static std::pair<QString, std::optional<QString>> present(const QString& text);
    static QString tidy(const QString& text);
};

} // namespace tollvane
