#include "diagnostics/AuthLogGate.h"
#include "diagnostics/JsonLinesFile.h"
#include "diagnostics/LogRotation.h"
#include "diagnostics/LogTail.h"
#include "diagnostics/MarrowbeckLog.h"
#include "diagnostics/SetChangeGate.h"
#include "foundation/SerialQueue.h"
#include "platform/paths/AppPaths.h"
#include "testing/TestEnv.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUuid>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <mutex>
#include <thread>

using namespace tollvane;

namespace {

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QString uniqueTag()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The lines of the application log that contain `tag`.
QStringList logLinesWith(const QString& tag)
{
    QStringList out;
    for (const QString& line : QString::fromUtf8(readFile(MarrowbeckLog::url())).split(QLatin1Char('\n')))
        if (line.contains(tag))
            out << line;
    return out;
}

} // namespace

TEST(MarrowbeckLog, LivesInTheXdgStateFolder)
{
    EXPECT_EQ(MarrowbeckLog::url(), QDir(AppPaths::logDir()).filePath(QStringLiteral("Marrowbeck.log")));
    EXPECT_TRUE(MarrowbeckLog::url().startsWith(test::testHome() + QStringLiteral("/.local/state/Marrowbeck/")));
    EXPECT_EQ(MarrowbeckLog::mutationQueue().label(), QStringLiteral("com.omberlyn.tollvane.marrowbeckLog"));
}

TEST(MarrowbeckLog, WritesTimestampBlankMessageLineFeedStampedAtCallTime)
{
    const QString tag = uniqueTag();
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
    MarrowbeckLog::write(QStringLiteral("hello ⌘ ") + tag);
    const QDateTime after = QDateTime::currentDateTime().addMSecs(1);
    MarrowbeckLog::flush();

    const QByteArray bytes = readFile(MarrowbeckLog::url());
    const QByteArray expectedEnd = (QStringLiteral(" hello ⌘ ") + tag + QLatin1Char('\n')).toUtf8();
    ASSERT_TRUE(bytes.endsWith(expectedEnd));

    const QStringList lines = logLinesWith(tag);
    ASSERT_EQ(lines.size(), 1);
    static const QRegularExpression shape(QStringLiteral(R"(^(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}) hello ⌘ )"));
    const auto m = shape.match(lines.first());
    ASSERT_TRUE(m.hasMatch()) << lines.first().toStdString();
    const QDateTime stamped = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    EXPECT_GE(stamped, before.addMSecs(-1));
    EXPECT_LE(stamped, after);
}

TEST(MarrowbeckLog, MessageWithLineFeedGivesAnUnstampedSecondLine)
{
    const QString tag = uniqueTag();
    MarrowbeckLog::write(QStringLiteral("a") + tag + QStringLiteral("\nb") + tag);
    MarrowbeckLog::flush();
    const QStringList lines = logLinesWith(tag);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" a") + tag));
    EXPECT_EQ(lines[0].size(), 23 + 1 + 1 + tag.size());
    EXPECT_EQ(lines[1], QStringLiteral("b") + tag);
}

TEST(MarrowbeckLog, EchoesEachMessageOnceWithoutTimestamp)
{
    std::mutex m;
    QStringList echoed;
    MarrowbeckLog::setSystemLogEcho([&](const QString& message) {
        std::lock_guard lock(m);
        echoed << message;
    });
    const QString tag = uniqueTag();
    MarrowbeckLog::write(QStringLiteral("one ") + tag);
    MarrowbeckLog::write(QStringLiteral("two ") + tag);
    MarrowbeckLog::flush();
    MarrowbeckLog::setSystemLogEcho({});
    std::lock_guard lock(m);
    EXPECT_EQ(echoed.filter(tag), (QStringList {QStringLiteral("one ") + tag, QStringLiteral("two ") + tag}));
}

TEST(MarrowbeckLog, RecreatesItsFolderWhenItHasGone)
{
    QDir(AppPaths::logDir()).removeRecursively();
    ASSERT_FALSE(QFile::exists(MarrowbeckLog::url()));
    const QString tag = uniqueTag();
    MarrowbeckLog::write(tag);
    MarrowbeckLog::flush();
    EXPECT_EQ(logLinesWith(tag).size(), 1);
}

TEST(MarrowbeckLog, KeepsEachThreadsLinesInCallOrderAndFlushSeesThemAll)
{
    const QString tag = uniqueTag();
    constexpr int threads = 4;
    constexpr int perThread = 300;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                MarrowbeckLog::write(QStringLiteral("%1 t%2 #%3").arg(tag).arg(t).arg(i));
        });
    }
    for (auto& w : workers)
        w.join();
    MarrowbeckLog::flush();

    const QStringList lines = logLinesWith(tag);
    ASSERT_EQ(lines.size(), threads * perThread);
    std::vector<int> next(threads, 0);
    static const QRegularExpression re(QStringLiteral(R"( t(\d+) #(\d+)$)"));
    for (const QString& line : lines) {
        const auto m = re.match(line);
        ASSERT_TRUE(m.hasMatch());
        const int t = m.captured(1).toInt();
        EXPECT_EQ(m.captured(2).toInt(), next[t]++);
    }
}

TEST(MarrowbeckLog, FlushFromItsOwnQueueDoesNotDeadlock)
{
    std::atomic<bool> ran {false};
    MarrowbeckLog::mutationQueue().async([&] {
        MarrowbeckLog::flush();
        ran = true;
    });
    MarrowbeckLog::flush();
    EXPECT_TRUE(ran);
}

TEST(MarrowbeckLog, RotatesAtItsRealCapToTheLastMebibyte)
{
    // A log past 5 MiB is cut to its last 1 MiB before the next line goes on.
    QDir().mkpath(AppPaths::logDir());
    QByteArray big(MarrowbeckLog::capBytes + 1, 'x');
    big[big.size() - MarrowbeckLog::keepBytes - 1] = 'S'; // just before the kept part
    big[big.size() - MarrowbeckLog::keepBytes] = 'K'; // first kept byte
    writeFile(MarrowbeckLog::url(), big);
    const QString tag = uniqueTag();
    MarrowbeckLog::write(tag);
    MarrowbeckLog::flush();
    const QByteArray after = readFile(MarrowbeckLog::url());
    EXPECT_TRUE(after.startsWith('K'));
    EXPECT_FALSE(after.contains('S'));
    EXPECT_TRUE(after.endsWith((tag + QLatin1Char('\n')).toUtf8()));
    EXPECT_EQ(after.size(), MarrowbeckLog::keepBytes + 24 + tag.size() + 1);
}

// Rotation against its own file and queue, with small sizes.
class LogRotationTest : public ::testing::Test {
protected:
    QString path = QDir(test::makeTempDir(QStringLiteral("rotation"))).filePath(QStringLiteral("x.log"));
    SerialQueue queue {QStringLiteral("test.rotation")};
};

TEST_F(LogRotationTest, LeavesAFileOfExactlyTheCapAlone)
{
    writeFile(path, QByteArray(100, 'a'));
    LogRotation::rotateAndAppend("Z", path, queue, 100, 40);
    EXPECT_EQ(readFile(path), QByteArray(100, 'a') + "Z");
}

TEST_F(LogRotationTest, CutsAFilePastTheCapToItsTailThenAppends)
{
    QByteArray content(60, 'a');
    content += QByteArray(41, 'b');
    writeFile(path, content); // 101 bytes
    LogRotation::rotateAndAppend("Z", path, queue, 100, 40);
    EXPECT_EQ(readFile(path), QByteArray(40, 'b') + "Z");
}

TEST_F(LogRotationTest, DropsTheRestOfACharacterTheCutFellInside)
{
    // "é" is C3 A9; a 40-byte keep starting at A9 must begin at the next character.
    QByteArray content(70, 'a');
    content += "\xC3\xA9";
    content += QByteArray(39, 'b');
    writeFile(path, content);
    LogRotation::rotateAndAppend("Z", path, queue, 100, 40);
    EXPECT_EQ(readFile(path), QByteArray(39, 'b') + "Z");
}

TEST_F(LogRotationTest, CreatesTheFileOnFirstAppend)
{
    ASSERT_FALSE(QFile::exists(path));
    LogRotation::rotateAndAppend("first\n", path, queue, 100, 40);
    EXPECT_EQ(readFile(path), QByteArray("first\n"));
}

TEST_F(LogRotationTest, ProducerThatYieldsNothingSkipsRotationAndAppend)
{
    writeFile(path, QByteArray(200, 'a'));
    bool called = false;
    LogRotation::enqueueAppend(
        [&]() -> std::optional<QByteArray> {
            called = true;
            return std::nullopt;
        },
        path, queue, 100, 40);
    queue.drain();
    EXPECT_TRUE(called);
    EXPECT_EQ(readFile(path), QByteArray(200, 'a'));

    LogRotation::enqueueAppend([]() -> std::optional<QByteArray> { return QByteArray("Z"); }, path, queue, 100, 40);
    queue.drain();
    EXPECT_EQ(readFile(path), QByteArray(40, 'a') + "Z");
}

TEST_F(LogRotationTest, AnUnwritablePlaceFailsSilently)
{
    writeFile(path, "a file, not a folder");
    const QString inside = path + QStringLiteral("/nested.log");
    LogRotation::rotateAndAppend("Z", inside, queue, 100, 40);
    EXPECT_FALSE(QFile::exists(inside));
    EXPECT_EQ(readFile(path), QByteArray("a file, not a folder"));
}

TEST(LogTail, ByteAlignedTailCases)
{
    struct Case {
        const char* name;
        QByteArray input;
        qsizetype maxBytes;
        QByteArray expected;
    };
    const Case cases[] = {
        {"empty", QByteArray(), 10, QByteArray()},
        {"shorter than the limit", "abc", 10, "abc"},
        {"last bytes", "abcdef", 3, "def"},
        {"cut inside a two-byte character", "a\xC3\xA9z", 2, "z"},
        {"cut inside a four-byte character", "\xF0\x9F\x98\x80xy", 4, "xy"},
        {"cut on a lead byte keeps the character", "ab\xC3\xA9", 2, "\xC3\xA9"},
        {"only continuation bytes", "\x80\x81\x82", 3, QByteArray()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LogTail::byteAlignedTail(c.input, c.maxBytes), c.expected) << c.name;
}

TEST(AuthLogGate, MissingMissingPresentMissingAnswersTrueFalseFalseTrue)
{
    using S = AuthLogGate::State;
    const std::vector<std::pair<S, bool>> steps {
        {S::missingToken, true}, {S::missingToken, false}, {S::hasToken, false}, {S::missingToken, true}};
    AuthLogGate gate;
    SynchronizedAuthLogGate shared;
    for (const auto& [state, expected] : steps) {
        EXPECT_EQ(gate.shouldEmit(state), expected);
        EXPECT_EQ(shared.shouldEmit(state), expected);
    }
}

TEST(SetChangeGate, EmitsOnChangeAndAgainAfterAnEmptySet)
{
    const QString A = QStringLiteral("A"), B = QStringLiteral("B");
    const std::vector<std::pair<QSet<QString>, bool>> steps {
        {{A}, true}, {{A}, false}, {{}, false}, {{A}, true}, {{A, B}, true}, {{B, A}, false}};
    SetChangeGate<QString> gate;
    for (const auto& [set, expected] : steps)
        EXPECT_EQ(gate.shouldEmit(set), expected);
}

// The application log names notes, folders and errors; it was 0644 in a 0755 folder.
TEST(MarrowbeckLog, TheLogAndItsFolderAreTheUsersAlone)
{
    const mode_t old = ::umask(022);
    MarrowbeckLog::write(QStringLiteral("mode check"));
    MarrowbeckLog::flush();
    const QString jsonl = QDir(AppPaths::applicationSupportDir()).filePath(QStringLiteral("modes/check.jsonl"));
    JsonLinesFile::ensureDir(QFileInfo(jsonl).absolutePath());
    const bool written = JsonLinesFile::writeAtomically(jsonl, "{}\n");
    ::umask(old);
    const auto modeOf = [](const QString& path) {
        struct stat st { };
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    EXPECT_EQ(modeOf(AppPaths::logDir()), 0700);
    EXPECT_EQ(modeOf(MarrowbeckLog::url()), 0600);
    ASSERT_TRUE(written);
    EXPECT_EQ(modeOf(AppPaths::applicationSupportDir()), 0700);
    EXPECT_EQ(modeOf(jsonl), 0600);
}
