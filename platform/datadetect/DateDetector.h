#pragma once
#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>

namespace tollvane {

// A date found in free text: the point in time it names and where the phrase stands (UTF-16 offsets).
struct DetectedDate {
    QDateTime date;
    qsizetype start = 0;
    qsizetype length = 0;
    bool operator==(const DetectedDate&) const = default;
};

// Finds the first date written in a text. Relative phrases are resolved against `now`, in now's time zone.
// Implementations are immutable after construction and safe to share between threads.
class DateDetector {
public:
    virtual ~DateDetector() = default;
    virtual std::optional<DetectedDate> firstMatch(const QString& text, const QDateTime& now) const = 0;

    // The English phrase detector (PhraseDateDetector).
    static std::unique_ptr<DateDetector> create();
};

} // namespace tollvane
