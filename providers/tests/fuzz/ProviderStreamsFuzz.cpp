// Fuzz entry for what the cleanup providers read off the wire: Ollama's JSON and NDJSON chat replies and its model
// list, OpenRouter's JSON and server-sent events, and the ChatGPT responses event stream. Any bytes give a text or
// nothing, never a crash; the same bytes always read the same way.
#include "providers/CodexProvider.h"
#include "providers/OllamaProvider.h"
#include "providers/OpenRouterProvider.h"
#include "testing/fuzz/FuzzCheck.h"

#include <cstdint>

using namespace tollvane;
using tollvane::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QString> ollama = OllamaProvider::extractText(body);
    require(ollama == OllamaProvider::extractText(body), "Ollama's reply read two ways");
    OllamaProvider::stageTimings(body);
    OllamaModelCatalog::parse(body);
    const std::optional<QString> openRouter = OpenRouterProvider::extractText(body);
    require(openRouter == OpenRouterProvider::extractText(body), "OpenRouter's reply read two ways");
    const QString codex = CodexResponses::extractText(body);
    require(codex == CodexResponses::extractText(body), "the responses stream read two ways");
    CodexResponses::sseFailed(body);
    return 0;
}
