#include "packages/TollvaneVaultCrypto/VaultEnableCeremony.h"
#include "packages/TollvaneVaultCrypto/RecoveryMnemonic.h"
#include "packages/TollvaneVaultCrypto/RecoveryWordlist.h"
#include "packages/TollvaneVaultCrypto/VaultMasterKey.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cstdlib>

namespace vaultcrypto {

using Step = VaultCeremony::Step;
using CEvent = VaultCeremony::Event;

QList<Step> VaultCeremony::allSteps()
{
    return {Step::choosePassword, Step::recordPhrase, Step::confirmPhrase, Step::acknowledgeWarning, Step::complete};
}

std::optional<Step> VaultCeremony::stepFromRaw(int raw)
{
    if (raw < 0 || raw > int(Step::complete))
        return std::nullopt;
    return Step(raw);
}

QString VaultCeremony::stepName(Step step)
{
    static const char* const names[] = {"choosePassword", "recordPhrase", "confirmPhrase", "acknowledgeWarning", "complete"};
    return QLatin1String(names[int(step)]);
}

Step VaultCeremony::next(Step from, Event event)
{
    if (event == CEvent::restarted)
        return Step::choosePassword;
    switch (from) {
    case Step::choosePassword:
        return event == CEvent::passwordAccepted ? Step::recordPhrase : from;
    case Step::recordPhrase:
        return event == CEvent::phraseRecorded ? Step::confirmPhrase : from;
    case Step::confirmPhrase:
        return event == CEvent::phraseConfirmed ? Step::acknowledgeWarning : from;
    case Step::acknowledgeWarning:
        return event == CEvent::warningAcknowledged ? Step::complete : from;
    case Step::complete:
        return from;
    }
    return from;
}

VaultCeremony::Challenge VaultCeremony::challenge(QList<int> positions)
{
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return {positions};
}

VaultCeremony::Challenge VaultCeremony::challenge(int wordCount, int positionCount, QRandomGenerator& generator)
{
    if (positionCount < 0)
        std::abort();
    if (wordCount < 1)
        return {};
    QList<int> all;
    for (int i = 0; i < wordCount; ++i)
        all << i;
    for (int i = wordCount - 1; i > 0; --i)
        std::swap(all[i], all[int(generator.bounded(i + 1))]);
    all = all.mid(0, std::min(positionCount, wordCount));
    std::sort(all.begin(), all.end());
    return {all};
}

QString VaultCeremony::normalizedAnswer(const QString& answer)
{
    return answer.toLower().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).join(QString());
}

VaultCeremony::ConfirmationResult VaultCeremony::confirm(const QMap<int, QString>& answers, const Challenge& challenge,
    const QStringList& phrase, const tollvane::SecureBytes& expectedSeed)
{
    using C = ConfirmationResult::Case;
    const QList<int> answered = answers.keys();
    if (QSet<int>(answered.begin(), answered.end())
        != QSet<int>(challenge.positions.begin(), challenge.positions.end()))
        return {C::incompleteAnswers};
    QStringList copy = phrase;
    for (auto it = answers.cbegin(); it != answers.cend(); ++it) {
        if (it.key() < 0 || it.key() >= copy.size())
            return {C::incompleteAnswers};
        const QString word = normalizedAnswer(it.value());
        if (!RecoveryWordlist::index(word))
            return {C::unknownWord, word};
        copy[it.key()] = word;
    }
    const auto decoded = RecoveryMnemonic::decode(copy);
    if (!decoded)
        return {C::notConfirmed};
    return {decoded.value() == expectedSeed ? C::confirmed : C::notConfirmed};
}

VaultEnableFlow::Phase VaultEnableFlow::next(const Phase& from, const Event& event)
{
    using P = Phase::Kind;
    using E = Event::Kind;
    if (event.kind == E::restarted)
        return initial();
    if (event.kind == E::failed)
        return from.kind == P::complete ? from : Phase::failed(event.reason);
    switch (from.kind) {
    case P::ceremony: {
        std::optional<CEvent> ceremonyEvent;
        switch (event.kind) {
        case E::passwordAccepted: ceremonyEvent = CEvent::passwordAccepted; break;
        case E::phraseRecorded: ceremonyEvent = CEvent::phraseRecorded; break;
        case E::phraseConfirmed: ceremonyEvent = CEvent::phraseConfirmed; break;
        case E::warningAcknowledged: ceremonyEvent = CEvent::warningAcknowledged; break;
        default: break;
        }
        if (!ceremonyEvent)
            return from;
        const Step step = VaultCeremony::next(from.step, *ceremonyEvent);
        return step == Step::complete ? Phase::preparingKey() : Phase::ceremony(step);
    }
    case P::preparingKey:
        if (event.kind == E::preflightRefused)
            return Phase::insufficientSpace(event.a, event.b);
        if (event.kind == E::migrationStarted)
            return Phase::migrating(0, std::max<qint64>(0, event.a));
        return from;
    case P::migrating:
        if (event.kind == E::migrationProgressed)
            return Phase::migrating(std::min(from.total, std::max(from.completed, event.a)), from.total);
        if (event.kind == E::migrationFinished)
            return Phase::complete();
        return from;
    case P::insufficientSpace:
    case P::failed:
    case P::complete:
        return from;
    }
    return from;
}

VaultCeremonyOutcome<QByteArray> VaultEnableExecutor::run(const tollvane::SecureBytes& masterKey,
    QByteArrayView password, const VaultKDFParams& params, const VaultKDFFloor& floor,
    const std::function<VaultCeremonyOutcome<void>(const QByteArray&)>& writeKeyFile,
    const std::function<VaultCeremonyOutcome<void>()>& runMigration)
{
    using R = VaultCeremonyOutcome<QByteArray>;
    if (masterKey.size() != VaultMasterKey::keyLength)
        return R::failure(VaultCeremonyFailure::invalidKeyLength(masterKey.size()));
    auto wrapped = VaultMasterKey::wrap(masterKey, password, {}, params, floor);
    if (!wrapped)
        return R::failure(VaultCeremonyFailure::wrapFailed());
    if (auto written = writeKeyFile(wrapped.value()); !written)
        return R::failure(written.error());
    if (auto migrated = runMigration(); !migrated)
        return R::failure(migrated.error());
    return R::ok(wrapped.value());
}

VaultCeremonyOutcome<void> VaultDisableExecutor::run(const tollvane::SecureBytes&, const QString&,
    const std::function<VaultCeremonyOutcome<void>()>& runMigration,
    const std::function<VaultCeremonyOutcome<void>()>& removeKeyFile)
{
    if (auto migrated = runMigration(); !migrated)
        return migrated;
    return removeKeyFile();
}

} // namespace vaultcrypto
