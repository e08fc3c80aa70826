#pragma once
#include <QList>
#include <QString>
#include <optional>

namespace tollvane {

// The three kinds of message the support pane and the problem report send.
enum class FeedbackKind { problem, feedback, feature };
QString toRaw(FeedbackKind kind);
// Exactly "problem", "feedback" and "feature".
std::optional<FeedbackKind> feedbackKindFromRaw(const QString& raw);
const QList<FeedbackKind>& allFeedbackKinds();

struct FeedbackDraft {
    static constexpr qsizetype maxScalars = 5000;
    // Something besides white space, and at most 5,000 Unicode scalars counting the blanks at either end. The
    // kind does not matter.
    static bool isValid(FeedbackKind kind, const QString& message);
};

} // namespace tollvane
