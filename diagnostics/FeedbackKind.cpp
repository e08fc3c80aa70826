#include "diagnostics/FeedbackKind.h"

#include <array>

namespace tollvane {

namespace {

constexpr std::array<std::pair<FeedbackKind, const char*>, 3> kKinds {{
    {FeedbackKind::problem, "problem"},
    {FeedbackKind::feedback, "feedback"},
    {FeedbackKind::feature, "feature"},
}};

} // namespace

QString toRaw(FeedbackKind kind)
{
    for (const auto& [k, raw] : kKinds) {
        if (k == kind)
            return QString::fromLatin1(raw);
    }
    return QString();
}

std::optional<FeedbackKind> feedbackKindFromRaw(const QString& raw)
{
    for (const auto& [k, text] : kKinds) {
        if (raw == QLatin1String(text))
            return k;
    }
    return std::nullopt;
}

const QList<FeedbackKind>& allFeedbackKinds()
{
    static const QList<FeedbackKind> kinds {FeedbackKind::problem, FeedbackKind::feedback, FeedbackKind::feature};
    return kinds;
}

bool FeedbackDraft::isValid(FeedbackKind, const QString& message)
{
    if (message.trimmed().isEmpty())
        return false;
    return message.toUcs4().size() <= maxScalars;
}

} // namespace tollvane
