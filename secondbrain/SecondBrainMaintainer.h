#pragma once
#include "secondbrain/SecondBrainCompile.h"

#include <QHash>
#include <QSet>
#include <functional>

namespace tollvane {

// The compile of one capture, knowing nothing of files or providers: it gets the model call and the write step.
// Runs on the caller's thread and blocks in `complete`.
struct SecondBrainMaintainer {
    struct Snapshot {
        QList<SecondBrainCompilePlan::WikiPage> wikiPages; // sorted by path
        QString indexText;
        QString logText;
        QString schemaText;
        QString date; // YYYY-MM-DD
        // Given-up captures whose text changed: compiled again although the log tags them.
        QSet<QString> retriedSourceIDs;
    };

    struct CompileOutcome {
        enum class Case {
            skippedAlreadyCompiled,
            parseFailed,
            writeFailed,
            compiled,
            skippedEmpty,
            providerUnavailable,
            writeRefusedLocked,
            // Its file lies outside the vault, behind a link: never read, never compiled.
            refusedOutsideVault
        };
        Case kind = Case::skippedEmpty;
        QString sourceID; // skippedAlreadyCompiled
        std::optional<SecondBrainCompileResponse::Failure> parseFailure;
        QString writeFailure;
        int pagesWritten = 0;
        bool operator==(const CompileOutcome&) const = default;
    };

    struct WriteOutcome {
        enum class Case { written, failed, refusedLocked };
        Case kind = Case::written;
        int count = 0;
        QString failure;
        bool operator==(const WriteOutcome&) const = default;
    };

    // Reply text, or none when no model answered.
    using Complete = std::function<std::optional<QString>(const QString& system, const QString& user)>;
    using ApplyWrites = std::function<WriteOutcome(const QList<SecondBrainCompileResponse::PageWrite>&)>;

    static CompileOutcome compileOne(const SecondBrainCompilePlan::Source& source, const Snapshot& snapshot,
        const Complete& complete, const ApplyWrites& applyWrites);
};

struct SecondBrainInboxLogLines {
    static QString compileOutcome(const QString& relativePath, const SecondBrainMaintainer::CompileOutcome& outcome);
};

// Given-up captures: a log line with "dead-lettered" and a "[src:" tag leaves its capture out, unless the
// capture's text changed since ("[fp:" + fingerprint + "]").
struct SecondBrainDeadLetter {
    static QString fingerprint(const QString& text); // "fp-" + FNV-1a 64 of the UTF-8 bytes
    static std::optional<QString> fingerprintInLine(const QString& line);
    static QHash<QString, std::optional<QString>> recordedFingerprints(const QString& logText);
    static QSet<QString> revived(const QString& logText, const QHash<QString, QString>& currentFingerprints);
};

} // namespace tollvane
