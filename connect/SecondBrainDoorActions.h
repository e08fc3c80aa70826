#pragma once
#include "connect/SecondBrainDoorRecords.h"
#include "connect/SecondBrainDoorWire.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"

#include <QDateTime>

namespace tollvane {

// What one approved request does in the vault. Captures land in the inbox and answers in the wiki's synthesis
// folder under names of our own that replace nothing; search and read see only the compiled wiki, through the
// note layer, and a read whose path leaves the wiki once its links resolve is refused. A locked vault refuses
// every verb. Synchronous on the caller's thread.
struct SecondBrainDoorActions {
    struct Outcome {
        SecondBrainDoorWire::Answer answer;
        // What the access log records: the query or a vault path, never a capture's or an answer's text, and no
        // query of an encrypted vault. None when nothing was done.
        std::optional<SecondBrainAccessLog::Entry> logged;
    };

    static constexpr int maxSearchResults = 20;

    static Outcome perform(const QString& agent, SecondBrainDoorVerb verb, const QStringList& arguments,
        const QString& vaultRoot, const vaultcrypto::VaultLockState& state, const QDateTime& now);

    // "agent-<name>-<yyyyMMdd-HHmmss>" for a capture; a lower-case slug of the question for an answer.
    static QString captureStem(const QString& agent, const QDateTime& now);
    static QString answerStem(const QString& question);
};

} // namespace tollvane
