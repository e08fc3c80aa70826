#include "cleanup/CleanupRouting.h"
#include "cleanup/PromptCatalog.h"
#include "cleanup/tests/CleanupTestSupport.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tollvane;
using tollvane::test::ScriptedProviders;

namespace {

// Sentences of 50 characters each, joined by single spaces, one paragraph.
QString sentences(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("Sentence %1 ").arg(i % 10) + QStringLiteral("word ").repeated(6) + "finished.";
    return list.join(u' ');
}

class CleanupRoutingTest : public tollvane::test::PrefsFixture {
protected:
    CleanupRouting::Outcome run(const QString& raw, const QString& provider)
    {
        CleanupRouting::Request request {raw, {"Tollvane"}, provider, "claude-haiku", "subscription"};
        std::optional<CleanupRouting::Outcome> outcome;
        CleanupRouting::cleaned(request, providers.completions(), [&](CleanupRouting::Outcome o) { outcome = o; });
        EXPECT_TRUE(outcome.has_value());
        return outcome.value_or(CleanupRouting::Outcome {});
    }
    ScriptedProviders providers;
};

} // namespace

TEST_F(CleanupRoutingTest, WindowsOnlyAboveTheProvidersThreshold)
{
    providers.immediate = [](const ScriptedProviders::Call& call) { return ScriptedProviders::userTextOf(call); };
    const QString text750 = QString(750, u'a').replace(100, 1, u' ');
    EXPECT_EQ(run(text750, "ollama").windowCount, 1);
    EXPECT_EQ(providers.calls.size(), 1);

    const QString text751 = sentences(14) + QString(751 - sentences(14).size(), u'b');
    providers.calls.clear();
    const auto outcome = run(text751, "ollama");
    EXPECT_GT(outcome.windowCount, 1);
    for (const auto& call : providers.calls)
        EXPECT_LE(call.second.size(), 600);

    // 3,900 characters: one call for the Claude tool, windows of at most 1,500 for OpenRouter.
    const QString long3900 = sentences(78);
    providers.calls.clear();
    EXPECT_EQ(run(long3900, "claude").windowCount, 1);
    providers.calls.clear();
    const auto windowed = run(long3900, "openrouter");
    EXPECT_EQ(windowed.windowCount, 3);
    EXPECT_FALSE(windowed.fellBack);
    for (const auto& call : providers.calls)
        EXPECT_LE(call.second.size(), 1500);
}

TEST_F(CleanupRoutingTest, AnUnknownProviderIdSendsNothingAndDeliversTheRawText)
{
    for (const QString id : {"Ollama", "", "gemini", "claude "}) {
        const auto outcome = run("hello there", id);
        EXPECT_TRUE(outcome.notSent) << id.toStdString();
        EXPECT_EQ(outcome.text, "hello there");
        EXPECT_TRUE(outcome.fellBack);
        EXPECT_FALSE(outcome.unreachable);
        EXPECT_EQ(outcome.model, "claude-haiku");
    }
    EXPECT_TRUE(providers.calls.isEmpty());
}

TEST_F(CleanupRoutingTest, LocalOnlyModeKeepsEveryProviderOnTheBuiltInModel)
{
    setPref("localOnlyAI", true);
    providers.immediate = [](const ScriptedProviders::Call&) { return QStringLiteral("Cleaned."); };
    for (const QString id : {"openrouter", "tollvane", "claude", "ollama", "unknown-id"}) {
        providers.calls.clear();
        const auto outcome = run("cleaned", id);
        ASSERT_EQ(providers.calls.size(), 1);
        EXPECT_EQ(providers.calls.front().op, "builtin") << id.toStdString();
        EXPECT_EQ(outcome.model, CleanupRouting::builtinModel);
        EXPECT_EQ(outcome.authMode, "builtin");
    }
    // A window job asked for a cloud provider directly is refused too.
    std::optional<CleanupWindowing::WindowResult> result;
    providers.calls.clear();
    CleanupRouting::cleanWindow("openrouter", "text", {}, CleanupIntensity::standard, CleanupTone::standard,
        providers.completions(), [&](CleanupWindowing::WindowResult r) { result = r; });
    EXPECT_TRUE(providers.calls.isEmpty());
    EXPECT_TRUE(std::holds_alternative<CleanupWindowing::Unreachable>(*result));
}

TEST_F(CleanupRoutingTest, EachProviderGetsItsOwnPromptAndCall)
{
    providers.immediate = [](const ScriptedProviders::Call&) { return QStringLiteral("Fine."); };
    struct Case {
        QString provider;
        QString op;
        QString systemStart; // "" for the operations that build their own prompt
    };
    const QString local = PromptCatalog::dictationCleanupLocalInstruction().left(40);
    const QString qwen = PromptCatalog::dictationCleanupQwenInstruction().left(40);
    const QString cloud = PromptCatalog::dictationCleanupInstruction().left(40);
    const QList<Case> cases = {
        {"ollama", "ollama", local},
        {"builtin", "builtin", qwen},
        {"openrouter", "openrouter", cloud},
        {"chatgpt", "codex", cloud},
        {"tollvane", "tollvane", ""},
        {"claude", "claude", ""},
    };
    for (const auto& c : cases) {
        providers.calls.clear();
        run("fine", c.provider);
        ASSERT_EQ(providers.calls.size(), 1);
        const auto& call = providers.calls.front();
        EXPECT_EQ(call.op, c.op);
        if (c.systemStart.isEmpty()) {
            EXPECT_EQ(call.first, "fine");
            EXPECT_EQ(call.second, "Tollvane"); // the glossary goes to the callee
        } else {
            EXPECT_TRUE(call.first.startsWith(c.systemStart)) << c.provider.toStdString();
            EXPECT_TRUE(call.first.contains("Tollvane")) << "glossary sentence appended";
            EXPECT_EQ(call.second, "fine");
        }
    }
    // An Ollama model of the Qwen family gets the Qwen prompts.
    setPref("ollamaModel", " Qwen3:4B-Instruct-2507-q4_K_M:latest ");
    providers.calls.clear();
    run("fine", "ollama");
    EXPECT_TRUE(providers.calls.front().first.startsWith(qwen));
}

TEST_F(CleanupRoutingTest, ModelAndAuthModePerProvider)
{
    setPref("ollamaModel", "  mistral ");
    const std::vector<std::tuple<QString, QString, QString>> cases = {
        {"ollama", "mistral", "ollama"},
        {"builtin", "qwen3:4b-instruct-2507-q4_K_M", "builtin"},
        {"openrouter", "anthropic/claude-3.5-haiku", "openrouter"},
        {"tollvane", "tollvane-api", "tollvane"},
        {"chatgpt", "gpt-5.5", "chatgpt"},
        {"claude", "fallback-model", "fallback-auth"},
    };
    for (const auto& [id, model, auth] : cases)
        EXPECT_EQ(CleanupRouting::modelAndAuthMode(id, "fallback-model", "fallback-auth"), std::make_pair(model, auth))
            << id.toStdString();
}

TEST_F(CleanupRoutingTest, SingleCallOutcomes)
{
    struct Case {
        std::optional<QString> answer;
        QString text;
        bool fellBack;
        bool unreachable;
    };
    const QList<Case> cases = {
        {QStringLiteral("Here is the cleaned text: Hello there."), "Hello there.", false, false},
        {std::nullopt, "hello there", true, true},
        {QStringLiteral("   "), "hello there", true, false},
        {QStringLiteral("I can't help with that"), "hello there", true, false},
    };
    for (const auto& c : cases) {
        providers.immediate = [&](const ScriptedProviders::Call&) { return c.answer; };
        const auto outcome = run("hello there", "openrouter");
        EXPECT_EQ(outcome.text, c.text);
        EXPECT_EQ(outcome.fellBack, c.fellBack);
        EXPECT_EQ(outcome.unreachable, c.unreachable);
        EXPECT_EQ(outcome.windowCount, 1);
    }
}

TEST_F(CleanupRoutingTest, AMissingWindowKeepsItsRawTextInWindowOrderWhateverOrderAnswersCome)
{
    // Three paragraphs, each its own window for a cloud provider.
    const QString p1 = sentences(20) + "\n\n", p2 = sentences(20) + "\n\n", p3 = sentences(20);
    std::optional<CleanupRouting::Outcome> outcome;
    CleanupRouting::Request request {p1 + p2 + p3, {}, "chatgpt", "", ""};
    CleanupRouting::cleaned(request, providers.completions(), [&](CleanupRouting::Outcome o) { outcome = o; });
    // All three run at once on the three-slot pool.
    ASSERT_EQ(providers.pending.size(), 3u);
    EXPECT_EQ(providers.maxInFlight, 3);
    providers.answer(2, "THREE.");
    providers.answer(1, std::nullopt);
    providers.answer(0, "ONE.");
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->text, "ONE.\n\n" + p2 + "THREE.");
    EXPECT_TRUE(outcome->fellBack);
    EXPECT_TRUE(outcome->unreachable);
    EXPECT_EQ(outcome->windowCount, 3);
    EXPECT_EQ(DictationCleanupPool::shared().activeCount(), 0);
}

TEST_F(CleanupRoutingTest, LocalWindowsRunOneAtATimeAndRejoinWithBlankLines)
{
    const QString p = sentences(11) + "\n\n";
    std::optional<CleanupRouting::Outcome> outcome;
    CleanupRouting::Request request {p + p + sentences(11), {}, "builtin", "", ""};
    CleanupRouting::cleaned(request, providers.completions(), [&](CleanupRouting::Outcome o) { outcome = o; });
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(providers.pending.size(), 1u) << "window " << i;
        providers.answer(0, QStringLiteral("W%1.").arg(i));
    }
    EXPECT_EQ(providers.maxInFlight, 1);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->text, "W0.\n\nW1.\n\nW2.");
    EXPECT_FALSE(outcome->fellBack);
}

TEST_F(CleanupRoutingTest, ASingleWindowTakesNoPoolSlot)
{
    // One paragraph of 2,000 characters without white space: one window for OpenRouter.
    const QString text(2000, u'x');
    std::optional<CleanupRouting::Outcome> outcome;
    CleanupRouting::cleaned(
        {text, {}, "openrouter", "", ""}, providers.completions(), [&](CleanupRouting::Outcome o) { outcome = o; });
    ASSERT_EQ(providers.pending.size(), 1u);
    EXPECT_EQ(DictationCleanupPool::shared().activeCount(), 0);
    providers.answer(0, std::nullopt);
    EXPECT_TRUE(outcome->unreachable);
}
