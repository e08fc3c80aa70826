#pragma once
#include <QString>

namespace tollvane {

// The dictation cleanup instructions, read once from the prompt resources ("shared/prompts") on first use.
// Any thread.
struct PromptCatalog {
    static const QString& languageHedgeLine();
    // "dictation-cleanup-v9" with the language hedge line in place of its placeholder.
    static const QString& dictationCleanupInstruction();
    // "dictation-cleanup-light-v2", likewise.
    static const QString& dictationCleanupLightInstruction();
};

// Which family of local prompts a local model name takes.
struct LocalPromptLineage {
    // True for the Qwen lineage: the name, trimmed, lower-cased and without one trailing ":latest", begins
    // with "qwen3:4b-instruct-2507".
    static bool select(const QString& model);
};

} // namespace tollvane
