#pragma once
#include "cleanup/CleanupIntensity.h"
#include "cleanup/CleanupTone.h"
#include "foundation/Result.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace tollvane {

// One few-shot example: a raw transcript and its cleaned form.
struct FewshotPair {
    QString user;
    QString assistant;
    friend bool operator==(const FewshotPair&, const FewshotPair&) = default;
};
using Fewshot = QList<FewshotPair>;

// The cleanup prompts, shipped as text resources under "shared/prompts" (compiled in with the
// shell's shared resources). Every entry is loaded and checked once by preload() at start-up, so a
// missing or malformed resource stops the program before the first dictation rather than in the middle of
// one. Later reads return the kept values. Thread-safe: the first load runs under a once-flag.
struct PromptCatalog {
    enum class Kind { text, instruction, fewshot };
    struct Entry {
        QString resource; // file name without extension
        Kind kind;
        QString ext() const { return kind == Kind::fewshot ? QStringLiteral("json") : QStringLiteral("md"); }
    };
    static const QString subdirectory; // "shared/prompts"
    static const QList<Entry>& entries();

    // Loads every entry; the problems found, one message each (empty when all load and parse).
    static QStringList preload();
    // The same check over explicit resource roots, keeping nothing; for tests and diagnostics.
    static QStringList check(const QStringList& roots);

    static QString languageHedgeLine();
    static QString dictationCleanupInstruction();
    static QString dictationCleanupLightInstruction();
    static QString dictationCleanupLocalInstruction();
    static QString dictationCleanupLocalLightInstruction();
    static QString dictationCleanupQwenInstruction();
    static QString dictationCleanupQwenLightInstruction();
    static Fewshot dictationCleanupLocalFewshot();
    static Fewshot dictationCleanupLocalLightFewshot();
    static Fewshot dictationCleanupQwenFewshot();
    static Fewshot dictationCleanupQwenLightFewshot();

    // The paragraph appended to a cleanup instruction for a tone other than standard ("" for standard).
    static QString toneParagraph(CleanupTone tone);
    // The three example pairs of a tone other than standard (none for standard).
    static Fewshot toneFewshot(CleanupTone tone);

    // The instruction for cloud and command-line models: the light or the full cleanup instruction, the tone
    // paragraph, then the glossary's correction sentence.
    static QString dictationInstruction(const QStringList& glossary, CleanupIntensity intensity, CleanupTone tone);

    // Pure steps of loading, exposed for tests.
    static QString fillPlaceholders(QString text, const QString& hedgeLine);
    static Result<Fewshot, QString> parseFewshot(const QString& json, const QString& resource);
};

// Which family of local prompts fits a local model: the built-in Qwen model has its own tuned prompts.
enum class LocalPromptLineage { generic, qwen };

struct LocalPromptLineages {
    static LocalPromptLineage select(const QString& model);
    static QString instruction(LocalPromptLineage lineage, CleanupIntensity intensity, CleanupTone tone);
    static Fewshot fewshot(LocalPromptLineage lineage, CleanupIntensity intensity, CleanupTone tone);
};

} // namespace tollvane
