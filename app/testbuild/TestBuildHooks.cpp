#include "app/testbuild/TestBuildHooks.h"

#include "VaultCrypto/views/EncryptionEnableSheet.h"
#include "app/TestBuildSeams.h"
#include "app/testbuild/WidgetMap.h"
#include "services/ShellLog.h"
#include "packages/TollvaneVaultCrypto/VaultMasterKey.h"
#include "packages/TollvaneVaultCrypto/VaultMigration.h"
#include "semantic/EmbeddingEngine.h"

#include <QThread>

#include <atomic>
#include <memory>

namespace tollvane::testbuild {

namespace {

// TOLLVANE_MIGRATION_HOLD_AFTER=N holds an encryption run for good once N notes are converted (the test then kills
// the process), TOLLVANE_MIGRATION_STEP_DELAY_MS slows each conversion so a banner stays long enough to be seen, and
// TOLLVANE_TEST_RECOVERY_SEED gives the turn-on sheet a known seed so the test can type its words back.
void installEncryptionRunHooks()
{
    bool holdSet = false;
    const int holdAfter = qEnvironmentVariableIntValue("TOLLVANE_MIGRATION_HOLD_AFTER", &holdSet);
    const int delayMs = qEnvironmentVariableIntValue("TOLLVANE_MIGRATION_STEP_DELAY_MS");
    if ((holdSet && holdAfter >= 0) || delayMs > 0) {
        auto converted = std::make_shared<std::atomic<int>>(0);
        vaultcrypto::VaultMigrationRunner::setInterruptAfterTemporaryWrite(
            [converted, hold = holdSet ? holdAfter : -1, delayMs](const QString&) {
                if (delayMs > 0)
                    QThread::msleep(ulong(delayMs));
                if (converted->fetch_add(1) == hold) {
                    ShellLog::write(QStringLiteral("encryption run: held after %1 notes").arg(hold));
                    ShellLog::waitUntilWritten();
                    for (;;)
                        QThread::sleep(3600);
                }
                return false;
            });
    }
    const QByteArray seed = QByteArray::fromHex(qgetenv("TOLLVANE_TEST_RECOVERY_SEED"));
    if (seed.size() == vaultcrypto::VaultMasterKey::seedLength) {
        EncryptionEnableSheet::setKeyFactory([seed] {
            SecureBytes bytes(seed);
            SecureBytes key = vaultcrypto::VaultMasterKey::derive(bytes).value();
            return vaultcrypto::VaultMasterKey::Created {std::move(bytes), std::move(key)};
        });
    }
}

// TOLLVANE_MEETING_CLOCK_RATE=20 lets a meeting's five idle minutes pass in fifteen seconds.
void installMeetingClock()
{
    const double rate = qEnvironmentVariable("TOLLVANE_MEETING_CLOCK_RATE").toDouble();
    if (rate <= 1)
        return;
    const QDateTime origin = QDateTime::currentDateTimeUtc();
    TestBuildSeams::shared().meetingClock = [origin, rate] {
        return origin.addMSecs(qint64(double(origin.msecsTo(QDateTime::currentDateTimeUtc())) * rate));
    };
}

// TOLLVANE_MEETING_STOP_DECODE_SECONDS sets the time a Stop gives the decodes still running; else, on a loaded test
// machine (TOLLVANE_TEST_TIME_SCALE above 1), they get as much more time as every other deadline, so a road that
// checks the decoded words does not read the previews that stood in.
void installMeetingStopLimit()
{
    if (const double seconds = qEnvironmentVariable("TOLLVANE_MEETING_STOP_DECODE_SECONDS").toDouble(); seconds > 0) {
        TestBuildSeams::shared().meetingStopDecodeSeconds = seconds;
        return;
    }
    const double scale = qEnvironmentVariable("TOLLVANE_TEST_TIME_SCALE").toDouble();
    if (scale > 1)
        TestBuildSeams::shared().meetingStopDecodeSeconds = 2.2 * scale;
}

// TOLLVANE_WIDGET_MAP names the file the widget map keeps, for the roads that click and type through the X server.
void installWidgetMap()
{
    if (qEnvironmentVariableIsEmpty("TOLLVANE_WIDGET_MAP"))
        return;
    TestBuildSeams::shared().applicationStarted = [](QObject* application) { WidgetMap::installFromEnvironment(application); };
}

// TOLLVANE_EMBEDDING_MODEL names the tests' reduced embedding model, which has no pinned size.
void installEmbeddingModel()
{
    if (const QString model = qEnvironmentVariable("TOLLVANE_EMBEDDING_MODEL"); !model.isEmpty())
        EmbeddingModelResolution::setTestModel(model);
}

} // namespace

void installFromEnvironment()
{
    installEncryptionRunHooks();
    installMeetingClock();
    installMeetingStopLimit();
    installWidgetMap();
    installEmbeddingModel();
}

} // namespace tollvane::testbuild
