#pragma once
#include "testing/TestEnv.h"

#include <QString>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace tollvane::test {

// Starts an asynchronous call and turns the event loop until its completion has run.
template<typename T> T awaitResult(const std::function<void(std::function<void(T)>)>& start, int timeoutMs = 10000)
{
    // The completion may still come after a timeout gave up on it: it writes into what it holds, not this frame.
    const auto result = std::make_shared<std::optional<T>>();
    start([result](T value) { *result = std::move(value); });
    EXPECT_TRUE(waitFor([&] { return result->has_value(); }, timeoutMs));
    return result->value_or(T {});
}

// A few NDJSON or SSE pieces, each its own chunk.
inline QList<QByteArray> lines(std::initializer_list<const char*> list)
{
    QList<QByteArray> out;
    for (const char* line : list)
        out << QByteArray(line) + '\n';
    return out;
}

} // namespace tollvane::test
