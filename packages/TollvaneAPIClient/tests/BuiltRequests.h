#pragma once
#include "packages/TollvaneAPIClient/TollvaneMeeting.h"

#include <gtest/gtest.h>
#include <optional>
#include <variant>

namespace apiclient::test {

// Turns "t1" .. "tN", each with the same text.
inline QList<TollvaneMeeting::Turn> numberedTurns(int count, const QString& text = QStringLiteral("x"))
{
    QList<TollvaneMeeting::Turn> turns;
    for (int i = 1; i <= count; ++i)
        turns.append({QStringLiteral("t%1").arg(i), std::nullopt, text});
    return turns;
}

// The refusal a build gave, or none when it built a request.
template<class Refusal, class Built> std::optional<Refusal> refusalOf(const Built& built)
{
    if (const auto* refusal = std::get_if<Refusal>(&built))
        return *refusal;
    return std::nullopt;
}

// The request a build gave; fails the test (and gives an empty request) when it refused.
template<class Request, class Built> Request requestOf(const Built& built)
{
    EXPECT_TRUE(std::holds_alternative<Request>(built));
    return std::holds_alternative<Request>(built) ? std::get<Request>(built) : Request {};
}

} // namespace apiclient::test
