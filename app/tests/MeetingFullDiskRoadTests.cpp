// A meeting stopped while the vault's disk is full, with the application's own binary: the note is not reported
// saved, no empty note is left, the vault's other notes keep their bytes and the checkpoint keeps the transcript,
// which the next start files once there is room again. The vault is a small tmpfs mounted for the case (root with
// the right to mount, as CI runs); the private X server and PulseAudio of the other meeting roads.
#include "app/tests/AppRoadFixture.h"
#include "app/tests/MeetingRoadFixture.h"
#include "app/tests/WindowRoadDriver.h"
#include "meetings/recorder/MeetingCheckpoint.h"

#include "testing/SpeechFixtures.h"

#include <QDirIterator>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace tollvane;
using namespace tollvane::approad;

namespace {

// A tmpfs of a few hundred kilobytes over `dir` for the life of the object.
class SmallDisk {
public:
    explicit SmallDisk(const QString& dir)
        : m_dir(dir.toLocal8Bit())
    {
        if (::mount("tmpfs", m_dir.constData(), "tmpfs", 0, "size=512k,mode=0700") == 0)
            m_mounted = true;
        else
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_dir.constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    const QString& error() const { return m_error; }
    // Writes `path` until the disk refuses: nothing fits after it.
    static bool fill(const QString& path)
    {
        const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'x');
        while (::write(fd, block.constData(), size_t(block.size())) > 0) {
        }
        const bool full = errno == ENOSPC;
        ::close(fd);
        return full;
    }

private:
    QByteArray m_dir;
    bool m_mounted = false;
    QString m_error;
};

class MeetingFullDiskRoad : public MeetingRoad {
protected:
    QString checkpointPath() const { return app->dataDir() + QStringLiteral("/meeting-checkpoint.json"); }
    QStringList emptyNotes() const
    {
        QStringList empty;
        for (QDirIterator it(vault, {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            if (QFileInfo(it.next()).size() == 0)
                empty << it.filePath();
        return empty;
    }
    static QString words(QString transcript)
    {
        transcript.remove(QStringLiteral("Me: "));
        return transcript.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).join(u' ');
    }
};

} // namespace

TEST_F(MeetingFullDiskRoad, AStopOnAFullDiskKeepsTheTranscriptAndTheNextStartFilesIt)
{
    // A container without the right to mount skips, in CI too: the full disk is not something it can make.
    if (!test::runningAsRoot())
        GTEST_SKIP() << "mounting the small disk needs root";
    SmallDisk disk(vault);
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs could be mounted here: " << disk.error().toStdString();
    const QByteArray old = "---\ntitle: Before\n---\nKept words\n";
    const QString before = vault + QStringLiteral("/Before.md");
    ASSERT_TRUE(road::writeText(before, old));
    ASSERT_TRUE(QDir().mkpath(vault + QStringLiteral("/meetings")));
    const QString filler = vault + QStringLiteral("/filler.bin");
    ASSERT_TRUE(SmallDisk::fill(filler));

    const QString home = test::makeTempDir(QStringLiteral("home"));
    // No language model answers: the note is the transcript, written at once.
    launchMapped(home, {.ollama = QStringLiteral("http://127.0.0.1:9")});
    {
        road::Desk desk(x->display());
        ASSERT_TRUE(desk.ready()) << desk.error().toStdString();
        startFromTray(desk);
        QString error;
        ASSERT_TRUE(sayInRoom(wav, &error)) << error.toStdString();
        test::waitFor([] { return false; }, 1500); // the last words reach the capture
        stopFromTray(desk);
    }
    const QString refused = QStringLiteral("meeting: couldn't write this meeting's note");
    ASSERT_TRUE(test::waitFor(
        [&] {
            const QString log = app->log();
            return log.contains(refused) || log.contains(QStringLiteral("structured + saved"))
                || log.contains(QStringLiteral("meeting: saved RAW"));
        },
        90000))
        << app->log().toStdString();
    EXPECT_TRUE(app->log().contains(refused)) << app->log().toStdString();
    EXPECT_FALSE(app->log().contains(QStringLiteral("structured + saved"))) << app->log().toStdString();
    EXPECT_TRUE(emptyNotes().isEmpty()) << emptyNotes().join(u' ').toStdString();
    EXPECT_EQ(road::readText(before).toUtf8(), old);
    const std::optional<MeetingCheckpoint> checkpoint
        = MeetingCheckpointStore::read(checkpointPath(), vaultcrypto::VaultLockState::plaintext());
    ASSERT_TRUE(checkpoint.has_value()) << "the checkpoint went with the refused note";
    EXPECT_TRUE(app->terminate()) << app->output().toStdString();

    // Room again: the next start files the meeting from its checkpoint.
    ASSERT_TRUE(QFile::remove(filler));
    launchIn(home, false);
    ASSERT_TRUE(test::waitFor([&] { return !meetingNotes().isEmpty(); }, 90000)) << app->log().toStdString();
    ASSERT_EQ(meetingNotes().size(), 1);
    const QString note = road::readText(meetingNotes().front());
    EXPECT_TRUE(note.contains(QStringLiteral("session: ") + checkpoint->sessionID)) << note.toStdString();
    const QString heard = words(section(note, QStringLiteral("## Transcript")));
    EXPECT_LE(test::wordErrorRate(kSentence, heard), test::kCapturedSentenceBound) << note.toStdString();
    // The meeting ended and the quit was clean: only the note's write failed, and the banner says that.
    const auto says = [&](const char* text) {
        return road::ShownMap(road::readText(mapPath()))
            .first([text](const road::Shown& s) {
                return s.kind == QLatin1String("widget") && s.text == QLatin1String(text);
            })
            .has_value();
    };
    EXPECT_TRUE(test::waitFor(
        [&] { return says("A meeting's note couldn't be written when it ended. It has been saved now."); },
        road::uiBudget(30000)))
        << road::readText(mapPath()).toStdString();
    EXPECT_FALSE(says("Tollvane quit during a meeting. Its note was saved from what was recorded."));
    EXPECT_TRUE(test::waitFor([&] { return !QFile::exists(checkpointPath()); }, 30000)) << app->log().toStdString();
    EXPECT_TRUE(app->terminate()) << app->output().toStdString();
}
