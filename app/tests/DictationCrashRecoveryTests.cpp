// A dictation cut off by a hard kill: the application's own binary records under the private audio server, is
// killed with SIGKILL while right Alt is still held, and the next launch in the same home files what was said from
// the checkpoint and the spilled audio, and offers it until the user acts on the offer or a run that showed it quits
// cleanly.
#include "app/tests/AppRoadFixture.h"
#include "app/tests/WindowRoadDriver.h"
#include "dictation/recovery/PartialStore.h"
#include "dictation/recovery/Recovery.h"
#include "dictation/recovery/RecoveryFiling.h"
#include "speech/SilenceGate.h"

#include <QElapsedTimer>
#include <QRegularExpression>

using namespace tollvane;
using namespace tollvane::approad;

namespace {

// Long enough that the capture cuts and decodes its first chunk (20 s) before the kill, and spills the rest.
const QString kLongSentence = QStringLiteral(
    "please send the quarterly report to the marketing team before friday. the meeting with the design group moves "
    "to tuesday afternoon. remember to book a room on the third floor and order lunch for twelve people. after that "
    "we should review the budget for next year and call the new supplier about the delivery dates. finally ask the "
    "office manager to update the holiday calendar and send the new schedule to everyone in the company before the "
    "end of the month.");

class DictationCrashRecovery : public DictationRoad {
protected:
    QString sentence() const override { return kLongSentence; }

    QString checkpointText(const QString& sessionID) const
    {
        QFile file(app->partialsDir() + QLatin1Char('/') + sessionID + QStringLiteral(".md"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // What the recognizer alone makes of the audio a kill left, decoded in the pieces and the ways the words were:
    // the chunk the checkpoint covers as it streamed in, the rest whole at the next launch, past its dead air and
    // split at its pauses. Its errors on a long sentence, and at a chunk's cut, vary from capture to capture, so the
    // recovered words are measured against it. Call it before the next launch takes the files.
    QString recognizerAloneOnWhatTheKillLeft(const QString& sessionID) const
    {
        static const QRegularExpression coveredLine(QStringLiteral("<!-- covered-samples: ([0-9]+) -->"));
        qsizetype covered = 0; // the last chunk line's
        for (QRegularExpressionMatchIterator it = coveredLine.globalMatch(checkpointText(sessionID)); it.hasNext();)
            covered = it.next().captured(1).toLongLong();
        const QList<float> cut
            = AudioSpillStore {app->partialsDir()}.loadSamples(sessionID, 0, vaultcrypto::VaultLockState::plaintext());
        auto loaded = PocketsphinxRecognizer().load({QStringLiteral("en-us"), {}, {}, {}});
        if (!loaded || cut.size() <= covered) {
            ADD_FAILURE() << "no recognizer, or " << cut.size() << " spilled samples for " << covered << " covered";
            return {};
        }
        QStringList words;
        const auto add = [&](const auto& decoded) {
            if (!decoded)
                ADD_FAILURE() << decoded.error().message.toStdString();
            else
                for (const TranscriptionResult& part : decoded.value())
                    words << part.text;
        };
        const std::span<const float> covering(cut.constData(), size_t(covered));
        if (!covering.empty()) {
            std::unique_ptr<RecognizerStream> stream = loaded.value()->beginStream();
            for (size_t at = 0; at < covering.size(); at += 1600)
                (void)stream->feed(covering.subspan(at, std::min<size_t>(1600, covering.size() - at)));
            add(stream->finish({}));
        }
        std::vector<float> rest(cut.begin() + covered, cut.end());
        const SilenceGate::Plan plan = SilenceGate::plan(rest);
        rest = std::vector<float>(rest.begin() + plan.lead, rest.begin() + plan.end);
        DecodingOptions recovering;
        recovering.language = QStringLiteral("en");
        recovering.chunkingStrategy = ChunkingStrategy::voiceActivity;
        add(loaded.value()->transcribe(rest, recovering));
        return words.join(QLatin1Char(' '));
    }

    // Two decodes of the same audio differ: a streamed one with the blocks the capture happened to deliver, by up
    // to 7 of these 81 words (seen under load). Lost words show beyond that: a chunk lost or decoded twice is
    // two thirds of them, the speech after the chunk's cut 15.
    static constexpr double kRecoveredWordErrorsOverAlone = 0.125;

    // The inbox note that carries the session's marker, if any.
    QString inboxNoteText(const QString& sessionID) const
    {
        const std::optional<QString> url = DictationRecoveryNote::savedNoteURL(vault, sessionID);
        if (!url)
            return {};
        QFile file(*url);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

qsizetype wavSamples(const QString& path)
{
    // 16-bit mono at the recording rate once resampled: the length in seconds is what counts.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray head = file.read(44);
    if (head.size() < 44)
        return 0;
    const auto le32 = [&](int at) {
        return quint32(quint8(head[at])) | quint32(quint8(head[at + 1])) << 8 | quint32(quint8(head[at + 2])) << 16
            | quint32(quint8(head[at + 3])) << 24;
    };
    const quint32 byteRate = le32(28);
    if (byteRate == 0)
        return 0;
    return qsizetype(double(file.size() - 44) / byteRate * 16000.0);
}

} // namespace

TEST_F(DictationCrashRecovery, AKilledDictationIsFiledAndOfferedAtTheNextLaunchAndItsFilesGoOnlyAfterTheHistory)
{
    const QString home = test::makeTempDir(QStringLiteral("home"));
    launchIn(home, false);
    const qsizetype spoken = wavSamples(wav);
    ASSERT_GT(spoken, 20 * 16000) << "the sentence must outlast one chunk";

    QString sessionID;
    dictate([&] {
        const QStringList ids = app->checkpoints();
        ASSERT_EQ(ids.size(), 1) << ids.join(QLatin1Char(' ')).toStdString();
        sessionID = ids.first().chopped(3);
        // The first chunk is decoded into the checkpoint and the spill holds everything that was said.
        const bool held = test::waitFor(
            [&] {
                return checkpointText(sessionID).contains(QStringLiteral("<!-- covered-samples: "))
                    && app->spilledSamples(sessionID) >= spoken;
            },
            60000);
        ASSERT_TRUE(held) << "checkpoint:\n"
                          << checkpointText(sessionID).toStdString() << "\nspilled "
                          << app->spilledSamples(sessionID) << " of " << spoken << "\n"
                          << app->log().toStdString();
        app->killHard();
    });
    ASSERT_FALSE(sessionID.isEmpty());
    ASSERT_FALSE(app->running());
    EXPECT_TRUE(app->history().isEmpty()) << "the killed run delivered nothing";
    ASSERT_TRUE(app->checkpoints().contains(sessionID + QStringLiteral(".md")));
    ASSERT_TRUE(app->spills().contains(sessionID));
    const QString aloneText = recognizerAloneOnWhatTheKillLeft(sessionID);
    const QString killedLog = app->log();

    // The next launch, in the same home. The files may go only once the history holds the dictation: each look
    // at the files is followed by a look at the history, so files seen gone with no record is the fault.
    launchIn(home, false, false);
    std::optional<DictationHistoryRecord> record;
    bool filesGone = false;
    bool goneBeforeRecord = false;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 120000 && !(filesGone && record)) {
        const bool gone = !app->checkpoints().contains(sessionID + QStringLiteral(".md"))
            && !app->spills().contains(sessionID);
        const QList<DictationHistoryRecord> all = app->history();
        std::optional<DictationHistoryRecord> now;
        for (const DictationHistoryRecord& r : all) {
            if (r.sessionID == sessionID)
                now = r;
        }
        if (gone && !now)
            goneBeforeRecord = true;
        filesGone = gone;
        record = now;
        test::waitFor([] { return false; }, 20);
    }
    const QString log = app->log().mid(killedLog.size());
    ASSERT_TRUE(record.has_value()) << log.toStdString();
    EXPECT_FALSE(goneBeforeRecord) << "the partial files went before the history record was written";
    EXPECT_TRUE(filesGone) << "the recovered session's files stay\n" << log.toStdString();

    // Filed with its words: a recovered history record and the inbox note with the session's marker.
    EXPECT_EQ(record->recovered, std::optional<bool>(true));
    EXPECT_EQ(record->provider, QStringLiteral("none"));
    const double aloneErrors = test::wordErrorRate(kLongSentence, aloneText);
    EXPECT_LE(test::wordErrorRate(kLongSentence, record->rawTranscript), aloneErrors + kRecoveredWordErrorsOverAlone)
        << "recovered: " << record->rawTranscript.toStdString() << "\nthe recognizer alone (" << aloneErrors
        << "): " << aloneText.toStdString();
    const QString note = inboxNoteText(sessionID);
    ASSERT_FALSE(note.isEmpty()) << "no inbox note for " << sessionID.toStdString() << "\n" << log.toStdString();
    EXPECT_TRUE(note.contains(QStringLiteral("<!-- session: ") + sessionID + QStringLiteral(" -->")));
    EXPECT_TRUE(note.contains(record->rawTranscript.simplified())) << note.toStdString();
    EXPECT_TRUE(RecoveryFiling::isRecoveryNote(note)) << note.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("recovery: dictation ") + sessionID + QStringLiteral(" → ")))
        << log.toStdString();

    // Offered: nothing acknowledged yet, so the banner's rules pick this record, with its note to open, and the
    // relaunched window shows the banner above the notes browser.
    const std::optional<DictationHistoryRecord> offered = RecoveryAcknowledgement::pending(app->history(), std::nullopt);
    ASSERT_TRUE(offered.has_value());
    EXPECT_EQ(offered->sessionID, sessionID);
    const QString shown = QStringLiteral("main window: showing recovered-dictation banner for dictation ") + sessionID
        + QStringLiteral(" (Open Note)");
    EXPECT_TRUE(test::waitFor([&] { return app->log().mid(killedLog.size()).contains(shown); }, 10000))
        << app->log().mid(killedLog.size()).toStdString();
    EXPECT_TRUE(app->running()) << log.toStdString();
}

TEST_F(DictationCrashRecovery, AKillRightAfterTheLastWordLosesAtMostHalfASecondOfTheSpeech)
{
    const QString home = test::makeTempDir(QStringLiteral("home"));
    launchIn(home, false);
    const QString sessionID = pressUntilRecording();
    ASSERT_FALSE(sessionID.isEmpty()) << "the capture never began\n" << app->log().toStdString();
    // The capture records from before its checkpoint appears, so the time since then is what it holds at least.
    QElapsedTimer recording;
    recording.start();
    QString error;
    ASSERT_TRUE(pulse.play(wav, &error)) << error.toStdString();
    test::waitFor([] { return false; }, 150); // the device's latency: the last word reaches the capture
    const double heldSeconds = double(recording.nsecsElapsed()) / 1e9;
    app->killHard();
    const double spilledSeconds = double(app->spilledSamples(sessionID)) / 16000.0;
    EXPECT_LE(heldSeconds - spilledSeconds, 0.5)
        << "held " << heldSeconds << " s, spilled " << spilledSeconds << " s\n"
        << app->log().toStdString();
    const QString aloneText = recognizerAloneOnWhatTheKillLeft(sessionID);

    // The next launch files it with the words up to the kill.
    launchIn(home, false, false);
    std::optional<DictationHistoryRecord> record;
    test::waitFor(
        [&] {
            for (const DictationHistoryRecord& r : app->history()) {
                if (r.sessionID == sessionID)
                    record = r;
            }
            return record.has_value();
        },
        120000);
    ASSERT_TRUE(record.has_value()) << app->log().toStdString();
    const double aloneErrors = test::wordErrorRate(kLongSentence, aloneText);
    EXPECT_LE(test::wordErrorRate(kLongSentence, record->rawTranscript), aloneErrors + kRecoveredWordErrorsOverAlone)
        << "recovered: " << record->rawTranscript.toStdString() << "\nthe recognizer alone (" << aloneErrors
        << "): " << aloneText.toStdString();
    // The last words, spoken just before the kill, are in it. The recognizer hears the very last word differently
    // from run to run ("month", "mind"), so the phrase before it stands for the end of the speech.
    EXPECT_TRUE(record->rawTranscript.contains(QStringLiteral("end of the"))) << record->rawTranscript.toStdString();
}

// A recovered dictation whose banner the user saw, in a run that then quit cleanly, is not offered again at the next
// launch; one whose run a kill cut short is, as the user may not have seen it.
TEST_F(DictationCrashRecovery, ARecoveredDictationShownBeforeACleanQuitIsNotOfferedAgainAfterAKillItIs)
{
    const QString home = test::makeTempDir(QStringLiteral("home"));
    const QString mapPath = home + QStringLiteral("/widget-map.tsv");
    adjustEnvironment = [&](QProcessEnvironment& env) { env.insert(QStringLiteral("TOLLVANE_WIDGET_MAP"), mapPath); };
    // What a kill mid-dictation leaves: its checkpoint, with a chunk's words, for the launch to file.
    const QString sessionID = QStringLiteral("101500-0000000A");
    const PartialStore checkpoints {home + QStringLiteral("/.local/share/Marrowbeck/partials")};
    checkpoints.writeHeader(sessionID, QDateTime::currentDateTimeUtc().addSecs(-60).toString(Qt::ISODate),
        QStringLiteral("marrowbeck"), QStringLiteral("dictation"), vaultcrypto::VaultLockState::plaintext());
    ASSERT_TRUE(checkpoints.appendLines(sessionID,
        {QStringLiteral("the words a kill cut off"), QStringLiteral("<!-- covered-samples: 320000 -->")},
        vaultcrypto::VaultLockState::plaintext()));
    const QString shown = QStringLiteral("main window: showing recovered-dictation banner for dictation ") + sessionID;
    const QString appearance = qEnvironmentVariable("TOLLVANE_APPEARANCE");
    if (!appearance.isEmpty())
        extraPrefs.insert(QStringLiteral("appearance"), appearance);
    const auto bannerShown = [&] {
        return road::ShownMap(road::readText(mapPath)).first(road::widgetWithText(QStringLiteral("Dismiss"))).has_value();
    };
    launchIn(home, false);
    ASSERT_TRUE(test::waitFor([&] { return app->log().contains(shown) && bannerShown(); }, 30000))
        << app->log().toStdString();

    // Each later launch keeps the preferences the last one left, and writes a map of its own; the banner's model
    // reads the history as the window is made, so once the map shows the notes browser the banner is decided.
    qsizetype logBefore = 0;
    const auto relaunch = [&] {
        logBefore = app->log().size();
        ASSERT_TRUE(QFile::remove(mapPath));
        app = std::make_unique<Application>(home, x->display(), pulse.serverAddress(), QJsonObject(), adjustEnvironment);
        ASSERT_TRUE(app->waitUntilLaunched()) << app->log().toStdString();
        ASSERT_TRUE(test::waitFor([&] {
            return road::ShownMap(road::readText(mapPath))
                .first([](const road::Shown& s) { return s.object == QLatin1String("browser") && !s.rect.isEmpty(); })
                .has_value();
        })) << road::readText(mapPath).toStdString();
    };
    app->killHard();
    ASSERT_NO_FATAL_FAILURE(relaunch());
    EXPECT_TRUE(test::waitFor([&] { return app->log().mid(logBefore).contains(shown) && bannerShown(); }))
        << "after a kill\n" << app->log().mid(logBefore).toStdString();
    if (const QString shots = qEnvironmentVariable("TOLLVANE_SCREENSHOTS"); !shots.isEmpty()) {
        road::Desk desk(x->display());
        EXPECT_TRUE(desk.ready() && desk.shot(desk.root()).save(
            shots + QStringLiteral("/recovered-dictation-banner-") + (appearance.isEmpty() ? QStringLiteral("light") : appearance)
            + QStringLiteral(".png")));
    }

    ASSERT_TRUE(app->terminate()) << app->log().toStdString();
    ASSERT_NO_FATAL_FAILURE(relaunch());
    EXPECT_FALSE(bannerShown()) << road::readText(mapPath).toStdString();
    EXPECT_FALSE(app->log().mid(logBefore).contains(shown)) << app->log().mid(logBefore).toStdString();
}
