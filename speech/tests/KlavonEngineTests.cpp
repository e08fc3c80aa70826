#include "platform/settings/MemoryUserDefaults.h"
#include "speech/KlavonInProcessEngine.h"
#include "speech/KlavonModelController.h"
#include "speech/KlavonRuntime.h"
#include "speech/TranscriptionEngine.h"
#include "testing/QtPrinters.h"
#include "testing/TestEnv.h"
#include "testing/VirtualClock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <thread>

using namespace tollvane;
using Engine = KlavonInProcessEngine;
using Caller = KlavonInProcessEngine::Caller;
using Failure = KlavonInProcessEngine::Failure;

// --- Windows

TEST(KlavonAudioWindows, CutsLongRecordingsAtTheQuietestFrameOfTheirLastFiveSeconds)
{
    EXPECT_EQ(KlavonAudioWindows::split(std::vector<float>(480000, 0.5f), 16000, 30, 5).size(), 1u);

    std::vector<float> loud(480001, 0.5f);
    const size_t quiet = 27 * 16000 + 320 * 7; // a 20 ms frame of silence 27.14 s in
    std::fill(loud.begin() + long(quiet), loud.begin() + long(quiet) + 320, 0.0f);
    const auto two = KlavonAudioWindows::split(loud, 16000, 30, 5);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].size(), quiet);
    EXPECT_EQ(two[0].size() + two[1].size(), loud.size());

    // Equal energy everywhere: each cut falls at the earliest frame examined, 25 s after the window's start.
    const auto silent = KlavonAudioWindows::split(std::vector<float>(16000 * 70, 0.0f), 16000, 30, 5);
    ASSERT_EQ(silent.size(), 3u);
    EXPECT_EQ(silent[0].size(), 400000u);
    EXPECT_EQ(silent[1].size(), 400000u);
    EXPECT_EQ(silent[2].size(), 16000u * 70 - 800000u);
}

// --- The engine, on a virtual clock

namespace {

// A model whose decodes wait until the test opens the gate, and which records what it decoded.
struct FakeModel {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = true;
    std::vector<size_t> decoded; // sample counts, in decode order
    std::atomic<int> loads {0};
    bool loadFails = false;
    std::function<Result<QString, QString>(const std::vector<float>&)> answer
        = [](const std::vector<float>&) { return Result<QString, QString>::ok(QStringLiteral("words")); };

    void setOpen(bool value)
    {
        std::lock_guard lock(mutex);
        open = value;
        cv.notify_all();
    }
    Engine::Loader loader()
    {
        return [this]() -> Result<Engine::TranscribeFn, QString> {
            ++loads;
            if (loadFails)
                return Result<Engine::TranscribeFn, QString>::failure(QStringLiteral("bad container"));
            return Result<Engine::TranscribeFn, QString>::ok([this](const std::vector<float>& samples) {
                std::unique_lock lock(mutex);
                cv.wait(lock, [&] { return open; });
                decoded.push_back(samples.size());
                return answer(samples);
            });
        };
    }
    std::vector<size_t> decodedSoFar()
    {
        std::lock_guard lock(mutex);
        return decoded;
    }
};

struct EngineBench : ::testing::Test {
    std::shared_ptr<test::VirtualClock> clock = std::make_shared<test::VirtualClock>();
    FakeModel model;
    std::mutex logMutex;
    QStringList lines;
    std::shared_ptr<Engine> engine;

    void make(std::function<double(int)> deadline = Engine::defaultDeadline)
    {
        if (engine) {
            // A fresh clock per engine, so no timer of the last one is counted or woken.
            clock->close();
            clock = std::make_shared<test::VirtualClock>();
        }
        Engine::Options options;
        options.deadline = std::move(deadline);
        options.sleep = test::VirtualClock::sleeper(clock);
        options.log = [this](const QString& line) {
            std::lock_guard lock(logMutex);
            lines.append(line);
        };
        options.loader = model.loader();
        engine = Engine::create(std::move(options));
    }
    QStringList log()
    {
        std::lock_guard lock(logMutex);
        return lines;
    }
    void TearDown() override
    {
        model.setOpen(true);
        clock->close();
    }
    // A decode on a thread of its own; its answer lands in `out`.
    std::thread decode(size_t samples, Caller caller, std::optional<QString>& out, std::atomic<bool>& done)
    {
        return std::thread([this, samples, caller, &out, &done] {
            out = engine->transcribe(std::vector<float>(samples, 0.1f), caller);
            done = true;
        });
    }
};

} // namespace

TEST_F(EngineBench, AnswersTheRepairedTextOrFallsBackWithTheLine)
{
    make();
    const struct {
        Result<QString, QString> answer;
        std::optional<QString> text;
        QString line;
    } cases[] = {
        {Result<QString, QString>::ok(QStringLiteral("  it costs 3 .5 dollars ")),
            QStringLiteral("it costs 3.5 dollars"), {}},
        {Result<QString, QString>::ok(QStringLiteral(" \n ")), std::nullopt,
            QStringLiteral("dictation: klavon engine failed (empty), falling back to Whisper")},
        {Result<QString, QString>::failure(QStringLiteral("boom")), std::nullopt,
            QStringLiteral("dictation: klavon engine failed (error), falling back to Whisper")},
    };
    for (const auto& c : cases) {
        model.answer = [&](const std::vector<float>&) { return c.answer; };
        EXPECT_EQ(engine->transcribe(std::vector<float>(16000, 0.1f), Caller::dictation), c.text);
        if (!c.line.isEmpty()) {
            EXPECT_EQ(log().last(), c.line);
        }
    }
    EXPECT_EQ(model.loads, 1);
}

TEST_F(EngineBench, AFailedLoadCostsOneDecodeAndTheNextLoadsAgain)
{
    make();
    model.loadFails = true;
    EXPECT_FALSE(engine->transcribe(std::vector<float>(16000, 0.1f), Caller::meeting));
    EXPECT_EQ(log().last(), QStringLiteral("meeting: klavon engine failed (load failed), falling back to Whisper"));
    model.loadFails = false;
    EXPECT_EQ(engine->transcribe(std::vector<float>(16000, 0.1f), Caller::meeting), QStringLiteral("words"));
    EXPECT_EQ(model.loads, 2);
}

TEST_F(EngineBench, ATimedOutDecodeKeepsTheModelUntilItEnds)
{
    make([](int) { return 1.0; });
    model.setOpen(false);
    std::optional<QString> first, second;
    std::atomic<bool> firstDone = false, secondDone = false;
    auto a = decode(16000, Caller::dictation, first, firstDone);
    ASSERT_TRUE(clock->waitForSleepers(1)); // the deadline is armed
    clock->advance(1.0);
    a.join();
    EXPECT_FALSE(first);
    EXPECT_EQ(log().last(), QStringLiteral("dictation: klavon engine failed (timeout), falling back to Whisper"));

    // The timed-out decode still runs and holds the model: the next dictation waits for it, not reports busy.
    auto b = decode(8000, Caller::dictation, second, secondDone);
    ASSERT_TRUE(clock->waitForSleepers(1));
    EXPECT_FALSE(secondDone);
    model.setOpen(true);
    b.join();
    EXPECT_EQ(second, QStringLiteral("words"));
    EXPECT_EQ(model.decodedSoFar(), (std::vector<size_t> {16000, 8000}));
}

TEST_F(EngineBench, ADictationWaitsAtMostTwoSecondsForAMeetingDecode)
{
    for (const bool meetingEndsInTime : {true, false}) {
        SCOPED_TRACE(meetingEndsInTime);
        make();
        model.setOpen(false);
        std::optional<QString> meeting, dictation;
        std::atomic<bool> meetingDone = false, dictationDone = false;
        auto m = decode(16000, Caller::meeting, meeting, meetingDone);
        ASSERT_TRUE(clock->waitForSleepers(1));
        const int before = clock->sleepers();
        auto d = decode(8000, Caller::dictation, dictation, dictationDone);
        ASSERT_TRUE(clock->waitForSleepers(before + 1));
        if (meetingEndsInTime) {
            clock->advance(1.9);
            model.setOpen(true);
            d.join();
            EXPECT_EQ(dictation, QStringLiteral("words"));
        } else {
            clock->advance(2.0);
            d.join();
            EXPECT_FALSE(dictation);
            EXPECT_EQ(log().last(), QStringLiteral("dictation: klavon engine failed (busy), falling back to Whisper"));
            model.setOpen(true);
        }
        m.join();
        EXPECT_EQ(meeting, QStringLiteral("words"));
        // A waiter whose bound ran out is never handed the model later: only what decoded is recorded.
        EXPECT_EQ(model.decodedSoFar().size(), meetingEndsInTime ? 2u : 1u);
        model.decoded.clear();
    }
}

TEST_F(EngineBench, DictationOvertakesWaitingMeetingsWhichKeepTheirOrder)
{
    make();
    model.setOpen(false);
    std::optional<QString> out[4];
    std::atomic<bool> done[4] = {false, false, false, false};
    std::vector<std::thread> threads;
    const std::pair<size_t, Caller> arrivals[]
        = {{16000, Caller::meeting}, {16001, Caller::meeting}, {16002, Caller::meeting}, {16003, Caller::dictation}};
    for (int i = 0; i < 4; ++i) {
        threads.push_back(decode(arrivals[i].first, arrivals[i].second, out[i], done[i]));
        ASSERT_TRUE(clock->waitForSleepers(i + 1)); // the holder's deadline, then each waiter's bound
    }
    model.setOpen(true);
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(model.decodedSoFar(), (std::vector<size_t> {16000, 16003, 16001, 16002}));
}

TEST_F(EngineBench, UnloadDuringADecodeLetsItFinishAndTheNextDecodeLoadsAgain)
{
    make();
    engine->prewarm();
    ASSERT_TRUE(test::waitFor([&] { return model.loads.load() == 1; }));
    model.setOpen(false);
    std::optional<QString> first;
    std::atomic<bool> done = false;
    auto a = decode(16000, Caller::dictation, first, done);
    ASSERT_TRUE(clock->waitForSleepers(1));
    engine->unload();
    model.setOpen(true);
    a.join();
    EXPECT_EQ(first, QStringLiteral("words"));
    EXPECT_EQ(engine->transcribe(std::vector<float>(16000, 0.1f), Caller::dictation), QStringLiteral("words"));
    EXPECT_EQ(model.loads, 2);
}

TEST(KlavonInProcessEngine, DefaultBoundsAndDeadlines)
{
    EXPECT_DOUBLE_EQ(Engine::defaultDeadline(480000), 6.5);
    EXPECT_DOUBLE_EQ(Engine::defaultDeadline(960000), 8.0);
    EXPECT_DOUBLE_EQ(Engine::defaultQueueBound(Caller::meeting), 30.0);
    EXPECT_DOUBLE_EQ(Engine::defaultQueueBound(Caller::dictation), 2.0);
}

// --- Lines and the stored choice

TEST(TranscriptionEngineLines, FallbackAndTimingLines)
{
    EXPECT_EQ(TranscriptionEngineDecision::fallbackLogLine(Failure::timeout, Caller::meeting),
        QStringLiteral("meeting: klavon engine failed (timeout), falling back to Whisper"));
    EXPECT_EQ(TranscriptionEngineDecision::fallbackLogLine(Failure::loadFailed, Caller::dictation),
        QStringLiteral("dictation: klavon engine failed (load failed), falling back to Whisper"));
    EXPECT_EQ(TranscriptionEngineLog::line(TranscriptionEngine::whisper, 412, std::nullopt),
        QStringLiteral("dictation: engine=whisper transcribe=412"));
    EXPECT_EQ(TranscriptionEngineLog::line(TranscriptionEngine::klavon, 90, 85),
        QStringLiteral("dictation: engine=klavon transcribe=90 klavon=85"));
}

TEST(TranscriptionEngineMigration, WritesTheInHouseChoiceOnceForUsersOfTheOldSwitch)
{
    const struct {
        const char* name;
        QVariantMap before;
        QVariant after;
    } cases[] = {
        {"switch on, no choice", {{"experimentalKlavonEngine", true}}, QStringLiteral("klavon2")},
        {"switch on, chose whisper", {{"experimentalKlavonEngine", true}, {"transcriptionEngine", "whisper"}},
            QStringLiteral("whisper")},
        {"switch on, odd value", {{"experimentalKlavonEngine", true}, {"transcriptionEngine", "klavon"}},
            QStringLiteral("klavon2")},
        {"switch off", {{"experimentalKlavonEngine", false}}, QVariant()},
        {"no switch", {}, QVariant()},
        {"already migrated",
            {{"experimentalKlavonEngine", true}, {"transcriptionEngineLegacyMigrated", true},
                {"transcriptionEngine", "whisper"}},
            QStringLiteral("whisper")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryUserDefaults defaults(c.before);
        migrateTranscriptionEngine(defaults);
        EXPECT_EQ(defaults.object(QStringLiteral("transcriptionEngine")), c.after);
        EXPECT_TRUE(defaults.boolean(QStringLiteral("transcriptionEngineLegacyMigrated")));
        EXPECT_TRUE(
            defaults.object(QStringLiteral("experimentalKlavonEngine")) == c.before.value("experimentalKlavonEngine"));
    }
}

// --- The model controller and the runtime

namespace {

struct ModelFolder {
    QString resources = test::makeTempDir(QStringLiteral("resources"));
    KlavonModelPin pin;
    KlavonModelLayout layout;
    QByteArray bytes = "a container of the expected build";

    ModelFolder()
    {
        pin.revision = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
        pin.expectedSize = bytes.size();
        pin.expectedDigest = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        layout = KlavonModelLayout::live(pin, resources);
    }
    void write(const QByteArray& content)
    {
        QDir().mkpath(layout.directory);
        QFile f(layout.containerPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
};

} // namespace

TEST(KlavonModelController, FollowsTheContainerFileAtEachRefresh)
{
    ModelFolder folder;
    EXPECT_TRUE(folder.layout.directory.endsWith(QStringLiteral("/Models/klavon-2/") + folder.pin.revision));
    EXPECT_TRUE(KlavonModelLayout::live(folder.pin, {}).directory.startsWith(QStringLiteral("/nonexistent/")));

    KlavonModelController controller(folder.layout);
    int ready = 0;
    QList<KlavonModelState> published;
    controller.onReady = [&] { ++ready; };
    QObject::connect(
        &controller, &KlavonModelController::stateChanged, [&](KlavonModelState s) { published.append(s); });
    EXPECT_EQ(controller.state(), KlavonModelState::missing);
    controller.refresh();
    EXPECT_TRUE(published.isEmpty());

    folder.write(folder.bytes);
    controller.refresh();
    controller.refresh();
    EXPECT_EQ(controller.state(), KlavonModelState::ready);
    EXPECT_EQ(ready, 1);

    QFile::remove(folder.layout.containerPath());
    controller.refresh();
    EXPECT_EQ(controller.state(), KlavonModelState::missing);
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(published, (QList<KlavonModelState> {KlavonModelState::ready, KlavonModelState::missing}));
}

TEST(KlavonModelPin, ComparesSizeAndDigest)
{
    ModelFolder folder;
    folder.write(folder.bytes);
    EXPECT_TRUE(folder.pin.verify(folder.layout.containerPath()).isOk());
    QByteArray sameSize = folder.bytes;
    sameSize[0] = 'A';
    for (const QByteArray& content : {sameSize, folder.bytes + "x"}) {
        folder.write(content);
        EXPECT_FALSE(folder.pin.verify(folder.layout.containerPath()).isOk());
    }
    EXPECT_FALSE(folder.pin.verify(folder.layout.containerPath() + QStringLiteral(".absent")).isOk());
}

TEST(KlavonRuntime, AModelThatFailsItsPinIsDamagedAndDictationUsesWhisper)
{
    ModelFolder folder;
    QByteArray tampered = folder.bytes;
    tampered[3] = '!';
    folder.write(tampered);
    KlavonModelController controller(folder.layout);
    MemoryUserDefaults defaults;
    QStringList lines;
    auto clock = std::make_shared<test::VirtualClock>();
    KlavonRuntime runtime(controller, defaults, [&] {
        Engine::Options options;
        options.loader = KlavonRuntime::liveLoader(controller, folder.pin);
        options.sleep = test::VirtualClock::sleeper(clock);
        options.log = [&](const QString& l) { lines.append(l); };
        return Engine::create(std::move(options));
    });
    EXPECT_EQ(runtime.activeEngine(), TranscriptionEngine::klavon); // present, not yet checked
    EXPECT_FALSE(runtime.engine().transcribe(std::vector<float>(16000, 0.1f), Caller::dictation));
    EXPECT_EQ(lines.last(), QStringLiteral("dictation: klavon engine failed (load failed), falling back to Whisper"));
    ASSERT_TRUE(test::waitFor([&] { return controller.state() == KlavonModelState::damaged; }));
    EXPECT_EQ(runtime.activeEngine(), TranscriptionEngine::whisper);
    controller.refresh();
    EXPECT_EQ(controller.state(), KlavonModelState::damaged); // the same bad file is not offered again
    clock->close();
}

TEST(KlavonRuntime, TheActiveEngineFollowsTheStoredChoiceAndTheModel)
{
    ModelFolder folder;
    folder.write(folder.bytes);
    KlavonModelController present(folder.layout);
    KlavonModelController absent(KlavonModelLayout::live(folder.pin, test::makeTempDir()));
    const struct {
        QVariant stored;
        bool modelPresent;
        TranscriptionEngine engine;
    } cases[] = {
        {QVariant(), true, TranscriptionEngine::klavon},
        {QStringLiteral("klavon2"), true, TranscriptionEngine::klavon},
        {QStringLiteral("klavon"), true, TranscriptionEngine::klavon},
        {QStringLiteral("Whisper"), true, TranscriptionEngine::klavon},
        {QStringLiteral("whisper"), true, TranscriptionEngine::whisper},
        {QStringLiteral("klavon2"), false, TranscriptionEngine::whisper},
    };
    for (const auto& c : cases) {
        MemoryUserDefaults defaults;
        if (c.stored.isValid())
            defaults.set(QStringLiteral("transcriptionEngine"), c.stored);
        KlavonRuntime runtime(c.modelPresent ? present : absent, defaults, [] { return Engine::create({}); });
        EXPECT_EQ(runtime.activeEngine(), c.engine) << c.stored.toString().toStdString();
    }
}

TEST(KlavonRuntime, BootstrapPrewarmsAndFollowsRealChangesOfTheChoice)
{
    ModelFolder folder;
    folder.write(folder.bytes);
    KlavonModelController controller(folder.layout);
    MemoryUserDefaults defaults;
    FakeModel model;
    QStringList lines;
    auto engine = [&] {
        Engine::Options options;
        options.loader = model.loader();
        return Engine::create(std::move(options));
    }();
    KlavonRuntime runtime(
        controller, defaults, [&] { return engine; }, [&](const QString& l) { lines.append(l); });
    runtime.bootstrap();
    ASSERT_TRUE(test::waitFor([&] { return model.loads.load() == 1; })); // first launch with the model: loads now
    EXPECT_TRUE(lines.isEmpty());

    defaults.set(QStringLiteral("appearance"), QStringLiteral("dark")); // unrelated
    defaults.set(QStringLiteral("transcriptionEngine"), QStringLiteral("whisper"));
    test::waitFor([] { return false; }, 50);
    EXPECT_EQ(model.loads, 1);
    defaults.set(QStringLiteral("transcriptionEngine"), QStringLiteral("klavon2"));
    ASSERT_TRUE(test::waitFor([&] { return model.loads.load() == 2; })); // the switch to Whisper unloaded it
    defaults.set(QStringLiteral("transcriptionEngine"), QStringLiteral("klavon2"));
    test::waitFor([] { return false; }, 50);
    EXPECT_EQ(model.loads, 2);
}

TEST(KlavonRuntime, BootstrapWithoutTheModelSaysDictationUsesWhisper)
{
    ModelFolder folder;
    KlavonModelController controller(folder.layout);
    MemoryUserDefaults defaults({{QStringLiteral("transcriptionEngine"), QStringLiteral("klavon2")}});
    QStringList lines;
    int built = 0;
    KlavonRuntime runtime(
        controller, defaults,
        [&] {
            ++built;
            return Engine::create({});
        },
        [&](const QString& l) { lines.append(l); });
    runtime.bootstrap();
    EXPECT_EQ(
        lines, QStringList {QStringLiteral("klavon: no bundled Klavon-2 model, dictation and meetings use Whisper")});
    EXPECT_EQ(runtime.activeEngine(), TranscriptionEngine::whisper);
    EXPECT_EQ(built, 0);

    // The model appearing later prewarms through onReady.
    FakeModel model;
    folder.write(folder.bytes);
    controller.refresh();
    EXPECT_EQ(built, 1);
}
