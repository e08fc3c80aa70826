#pragma once
#include <QString>
#include <QStringView>
#include <optional>

namespace tollvane {

// The display clean-up of a task's text: priority marks and "@name" mentions removed, white space tidied.
struct TaskDisplay {
    struct Presented {
        QString text;
        std::optional<QString> owner; // the last mention that is not "@me"
        bool operator==(const Presented&) const = default;
    };

    static Presented present(QStringView taskText);
};

} // namespace tollvane
