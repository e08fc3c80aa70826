#pragma once
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "secondbrain/SecondBrainLink.h"
#include "secondbrain/SecondBrainRecords.h"

#include <memory>

namespace tollvane {

class CancelSource;

// One compile run over a vault's inbox: each pending capture read through the vault's note layer, a pending link
// fetched and filed first, compiled by the configured model, written behind the agent write-target check,
// archived; then a lint line. Blocking: call it off the main thread (the HTTP client's callbacks run there), one
// capture after another. Holds no state between runs.
class SecondBrainMaintainerRunner {
public:
    struct Hooks {
        // The model call; empty: `route` to the provider the preferences choose.
        SecondBrainMaintainer::Complete complete;
        // The link fetch's transport; empty: the shared HTTP client.
        SecondBrainLinkFetch::Perform fetch;
        std::function<QDateTime()> now;
        // Set when the application quits: the model call or fetch in flight is abandoned, no capture follows.
        std::shared_ptr<CancelSource> stop;
    };
    struct RunResult {
        QList<SecondBrainCompileReceipt> receipts;
        int plannedCount = 0;
    };

    explicit SecondBrainMaintainerRunner(Hooks hooks = {});

    RunResult compileInbox(const QString& vaultRoot, const QString& date, const vaultcrypto::VaultLockState& state) const;
    SecondBrainCompileReceipt compileSource(const QString& relativePath, const QString& text, const QString& vaultRoot,
        const QString& date, const vaultcrypto::VaultLockState& state, const QSet<QString>& retriedSourceIDs = {}) const;

    // The provider's reply, or none (no answer, an error, past the time limit, stopped).
    static std::optional<QString> route(const QString& provider, const QString& system, const QString& user,
        const std::shared_ptr<CancelSource>& stop = {});
    // 2.6 s per 1000 characters of prompt, between 120 s and 180 s.
    static double timeLimitSeconds(qsizetype promptCharacters);

    static QList<SecondBrainCompilePlan::WikiPage> wikiPages(
        const QString& vaultRoot, const vaultcrypto::VaultLockState& state);
    static std::optional<QString> readNote(
        const QString& relativePath, const QString& vaultRoot, const vaultcrypto::VaultLockState& state);
    static SecondBrainMaintainer::WriteOutcome applyWrites(const QList<SecondBrainCompileResponse::PageWrite>& writes,
        const QString& vaultRoot, const vaultcrypto::VaultLockState& state);

    static const QString unreadableNoteFailure; // "unreadable_note": an existing note that cannot be appended to

private:
    QString fileLinkCapture(const QString& relativePath, const QString& text, const QString& vaultRoot,
        const vaultcrypto::VaultLockState& state) const;
    Hooks m_hooks;
};

} // namespace tollvane
