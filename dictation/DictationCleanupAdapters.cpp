#include "dictation/DictationCleanupAdapters.h"

#include "cleanup/CleanupPrefs.h"
#include "cleanup/PromptCatalog.h"
#include "providers/OllamaProvider.h"
#include "providers/OpenRouterProvider.h"
#include "providers/TollvaneAPIProvider.h"

namespace tollvane {

const QString DictationCleanupAdapters::claudeSystemPrompt
    = QStringLiteral("You clean up dictation transcripts. Output ONLY the cleaned text, no preamble.");

QString DictationCleanupAdapters::claudeUserText(
    const QString& text, const QStringList& glossary, CleanupIntensity intensity, CleanupTone tone)
{
    return PromptCatalog::dictationInstruction(glossary, intensity, tone)
        + QStringLiteral("\n\nOutput ONLY the resulting text — no preamble, no quotes, no commentary.\n\n")
        + QStringLiteral("<<<TRANSCRIPT>>>\n") + text + u'\n' + QStringLiteral("<<<END TRANSCRIPT>>>");
}

CleanupCompletions DictationCleanupAdapters::make(const DictationCleanupServices& services, CleanupIntensity intensity,
    CleanupTone tone, std::shared_ptr<Boxes> boxes)
{
    CleanupCompletions c;
    c.claudeClean = [claude = services.claude, intensity, tone, boxes](
                        const QString& text, const QStringList& glossary, TextCompletion done) {
        // An empty window is its own cleaned form: no call.
        if (text.isEmpty()) {
            done(text);
            return;
        }
        if (!claude) {
            done(std::nullopt);
            return;
        }
        claude->callAPIRawDetailed(claudeSystemPrompt, claudeUserText(text, glossary, intensity, tone), claudeTimeout,
            [claude, boxes, done](std::optional<QString> raw, std::optional<ClaudeCallTimings> timings) {
                boxes->claude.record(timings);
                done(claude->resolveOrNil(raw));
            });
    };
    c.codexComplete
        = [codex = services.codexComplete](const QString& system, const QString& user, TextCompletion done) {
              if (!codex) {
                  done(std::nullopt);
                  return;
              }
              codex(system, user, std::move(done));
          };
    c.ollamaComplete = [ollama = services.ollama, intensity, tone, boxes](
                           const QString& system, const QString& user, TextCompletion done) {
        if (!ollama) {
            done(std::nullopt);
            return;
        }
        const QString model = CleanupPrefs::ollamaModel();
        const auto fewshot = LocalPromptLineages::fewshot(LocalPromptLineages::select(model), intensity, tone);
        ollama->complete(system, user, fewshot, model, CleanupPrefs::ollamaBaseURL(), ollamaTimeout,
            OllamaProvider::dictationContextTokens, [boxes, done](OllamaProvider::Result result) {
                boxes->ollama.record(result.stageTimings);
                done(result.text);
            });
    };
    c.openRouterComplete
        = [openRouter = services.openRouter](const QString& system, const QString& user, TextCompletion done) {
              if (!openRouter) {
                  done(std::nullopt);
                  return;
              }
              openRouter->complete(system, user, openRouterTimeout, std::move(done));
          };
    c.builtinComplete = [ollama = services.ollama, intensity, tone, boxes](
                            const QString& system, const QString& user, TextCompletion done) {
        if (!ollama) {
            done(std::nullopt);
            return;
        }
        ollama->completeBuiltinDictationDetailed(
            system, user, intensity, tone, [boxes, done](OllamaProvider::Result result) {
                boxes->ollama.record(result.stageTimings);
                done(result.text);
            });
    };
    c.tollvaneClean
        = [tollvane = services.tollvane, boxes](const QString& text, const QStringList& glossary, TextCompletion done) {
              if (!tollvane) {
                  done(std::nullopt);
                  return;
              }
              tollvane->cleanDetailed(text, glossary, [boxes, done](TollvaneAPIProvider::DetailedResult result) {
                  boxes->tollvane.record(result.telemetry);
                  done(result.text);
              });
          };
    return c;
}

} // namespace tollvane
