#include "packages/TollvaneVaultCrypto/PairingPlan.h"

#include "packages/TollvaneVaultCrypto/RecoveryMnemonic.h"
#include "packages/TollvaneVaultCrypto/RecoveryWordlist.h"


namespace vaultcrypto {

PairingPlan::MacState PairingPlan::macInitialState(const MacPreconditions& preconditions)
{
    if (!preconditions.isSignedIn)
        return MacState::blocked(MacBlocker::notSignedIn);
    switch (preconditions.vaultState) {
    case VaultReadiness::locked:
        return MacState::blocked(MacBlocker::vaultLocked);
    case VaultReadiness::notSetUp:
        return MacState::blocked(MacBlocker::vaultNotSetUp);
    case VaultReadiness::unlocked:
        break;
    }
    return MacState::preparing();
}

PairingPlan::VaultReadiness PairingPlan::readiness(const VaultLockState& state)
{
    switch (state.kind()) {
    case VaultLockState::Case::unlocked:
        return VaultReadiness::unlocked;
    case VaultLockState::Case::locked:
        return VaultReadiness::locked;
    case VaultLockState::Case::plaintext:
        break;
    }
    return VaultReadiness::notSetUp;
}

int PairingPlan::secondsRemaining(const QDateTime& expiresAt, const QDateTime& now)
{
    const qint64 ms = now.msecsTo(expiresAt);
    return ms <= 0 ? 0 : int(ms / 1000);
}

PairingPlan::MacState PairingPlan::macNextState(const MacState& current, const std::optional<QDateTime>& consumedAt,
    const QString& fingerprint, const QDateTime& expiresAt, const QDateTime& now)
{
    if (current.kind != MacState::Case::showing)
        return current;
    if (consumedAt)
        return MacState::paired(fingerprint);
    if (hasExpired(expiresAt, now))
        return MacState::expired();
    return current;
}

PairingPlan::PhoneState PairingPlan::phoneStateAfterFetch(
    const RelayOutcome& outcome, const QDateTime& now, const std::optional<QString>& signedInAs)
{
    const auto problem = [](PhoneProblem p) {
        PhoneState s;
        s.kind = PhoneState::Case::problem;
        s.problem = std::move(p);
        return s;
    };
    switch (outcome.kind) {
    case RelayOutcome::Case::unreachable:
        return problem({PhoneProblem::Case::relayUnreachable, 0, {}});
    case RelayOutcome::Case::noRow:
        return problem({PhoneProblem::Case::wrongAccount, 0, signedInAs});
    case RelayOutcome::Case::row:
        break;
    }
    if (outcome.consumedAt)
        return problem({PhoneProblem::Case::codeAlreadyUsed, 0, {}});
    if (hasExpired(outcome.expiresAt, now))
        return problem({PhoneProblem::Case::codeExpired, 0, {}});
    PhoneState unwrapping;
    unwrapping.kind = PhoneState::Case::unwrapping;
    return unwrapping;
}

PairingPlan::PhoneProblem PairingPlan::phoneProblem(const PairingPayload::DecodeFailure& failure)
{
    if (failure.code == PairingPayload::DecodeFailure::Case::unsupportedVersion)
        return {PhoneProblem::Case::unsupportedVersion, failure.version, {}};
    return {PhoneProblem::Case::notAPairingCode, 0, {}};
}

PairingPlan::PhoneProblem PairingPlan::phoneProblem(const PairingCrypto::Failure&)
{
    return {PhoneProblem::Case::couldNotUnlock, 0, {}};
}

PairingPlan::WordStatus PairingPlan::wordStatus(const QString& word)
{
    const QString normalized = word.trimmed().toLower();
    if (normalized.isEmpty())
        return WordStatus::empty;
    return RecoveryWordlist::index(normalized) ? WordStatus::valid : WordStatus::notInWordlist;
}

PairingPlan::PhraseVerdict PairingPlan::verifyPhrase(const QStringList& words)
{
    QStringList normalized;
    int filled = 0;
    for (const QString& word : words) {
        normalized << word.trimmed().toLower();
        if (!normalized.back().isEmpty())
            ++filled;
    }
    PhraseVerdict verdict;
    if (filled != phraseWordCount || normalized.size() != phraseWordCount) {
        verdict.filled = filled;
        return verdict;
    }
    for (int i = 0; i < normalized.size(); ++i) {
        if (!RecoveryWordlist::index(normalized[i]))
            verdict.indices << i;
    }
    if (!verdict.indices.isEmpty()) {
        verdict.kind = PhraseVerdict::Case::badWords;
        return verdict;
    }
    auto seed = RecoveryMnemonic::decode(normalized);
    if (!seed.isOk()) {
        verdict.kind = PhraseVerdict::Case::checksumFailed;
        return verdict;
    }
    verdict.kind = PhraseVerdict::Case::valid;
    verdict.seed = std::move(seed).value();
    return verdict;
}

} // namespace vaultcrypto
