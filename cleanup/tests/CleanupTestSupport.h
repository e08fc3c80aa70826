#pragma once
#include "cleanup/CleanupPrefs.h"
#include "cleanup/CleanupRouting.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "platform/settings/UserDefaults.h"

#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace tollvane::test {

// Preferences in memory for one test.
class PrefsFixture : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::setStandard(m_defaults); }
    void TearDown() override { UserDefaults::setStandard(nullptr); }
    void setPref(const QString& key, const QVariant& value) { UserDefaults::standard().set(key, value); }

    std::shared_ptr<MemoryUserDefaults> m_defaults = std::make_shared<MemoryUserDefaults>();
};

// Provider calls that record what routing sent and answer when the test says so.
struct ScriptedProviders {
    struct Call {
        QString op; // "claude", "codex", "ollama", "openrouter", "builtin", "tollvane"
        QString first; // system, or the text for the two clean operations
        QString second; // user text
        TextCompletion done;
    };
    std::deque<Call> pending;
    QList<Call> calls;
    int inFlight = 0;
    int maxInFlight = 0;
    // When set, answers at once with this function of the call; else the call waits in `pending`.
    std::function<std::optional<QString>(const Call&)> immediate;

    CleanupCompletions completions()
    {
        auto record = [this](QString op) {
            return [this, op](const QString& a, const QString& b, TextCompletion done) {
                Call call {op, a, b, std::move(done)};
                calls.append(call);
                ++inFlight;
                maxInFlight = std::max(maxInFlight, inFlight);
                if (immediate) {
                    --inFlight;
                    call.done(immediate(call));
                } else {
                    pending.push_back(call);
                }
            };
        };
        auto clean = [record](QString op) {
            auto f = record(op);
            return [f](const QString& text, const QStringList& glossary, TextCompletion done) {
                f(text, glossary.join(u','), std::move(done));
            };
        };
        return {clean("claude"), record("codex"), record("ollama"), record("openrouter"), record("builtin"),
            clean("tollvane")};
    }

    // Answers the pending call at `index` (0 the oldest).
    void answer(size_t index, std::optional<QString> text)
    {
        Call call = pending.at(index);
        pending.erase(pending.begin() + qsizetype(index));
        --inFlight;
        call.done(std::move(text));
    }
    static QString userTextOf(const Call& call)
    {
        return call.op == "claude" || call.op == "tollvane" ? call.first : call.second;
    }
};

} // namespace tollvane::test
