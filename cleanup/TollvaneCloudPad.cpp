#include "cleanup/TollvaneCloudPad.h"

namespace tollvane {

std::optional<ScratchEnhance::Status> TollvaneCloudPad::status(const Outcome& outcome)
{
    const auto* failure = std::get_if<Failure>(&outcome);
    if (!failure)
        return std::nullopt;
    using S = ScratchEnhance::Status;
    switch (*failure) {
    case Failure::noTranscript:
        return S::noTranscript;
    case Failure::padTooLarge:
        return S::padTooLarge;
    case Failure::callTooLong:
        return S::callTooLong;
    case Failure::declined:
        return S::declined;
    case Failure::unreachable:
        return S::failed;
    case Failure::serverError:
        return S::serverError;
    }
    return std::nullopt;
}

QString TollvaneCloudPad::caseName(const Outcome& outcome)
{
    const auto* failure = std::get_if<Failure>(&outcome);
    if (!failure)
        return QStringLiteral("enhanced");
    switch (*failure) {
    case Failure::noTranscript:
        return QStringLiteral("noTranscript");
    case Failure::padTooLarge:
        return QStringLiteral("padTooLarge");
    case Failure::callTooLong:
        return QStringLiteral("callTooLong");
    case Failure::declined:
        return QStringLiteral("declined");
    case Failure::unreachable:
        return QStringLiteral("unreachable");
    case Failure::serverError:
        return QStringLiteral("serverError");
    }
    return {};
}

} // namespace tollvane
