// The road of the semantic index in the real program, with a reduced embedding model handed to it: the first scan
// leaves ".tollvane/embeddings.bin" with one row per chunk, an edit embeds only the edited note's chunks, and a
// dictation held during a large backfill holds its batches until the key is released, and the program quits
// normally with a run parked behind a dictation. Read from outside: the file and the log.
#include "app/tests/AppRoadFixture.h"
#include "packages/GGUFRuntime/tests/GgufTestModel.h"
#include "semantic/SemanticIndex.h"
#include "semantic/SemanticIndexStore.h"

#include <QRegularExpression>

using namespace tollvane;
using namespace tollvane::approad;

namespace {

class SemanticIndexRoad : public DictationRoad {
protected:
    void SetUp() override
    {
        DictationRoad::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Wide enough that a batch of 32 takes a noticeable moment, so a capture can begin inside a run.
        gguftest::EmbeddingShape shape;
        shape.dim = 128;
        shape.ffn = 512;
        shape.heads = 4;
        shape.kvHeads = 2;
        model = test::makeTempDir(QStringLiteral("model")) + QStringLiteral("/tiny-embedding.gguf");
        gguftest::makeGemmaEmbedding(shape, 5).write(model.toStdString());
        extraPrefs.insert(QStringLiteral("firstRunNoteWritten"), true);
        adjustEnvironment = [path = model](QProcessEnvironment& env) {
            env.insert(QStringLiteral("TOLLVANE_EMBEDDING_MODEL"), path);
        };
    }

    void writeNote(const QString& name, const QString& body) const
    {
        QFile file(vault + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body.toUtf8());
    }

    std::optional<SemanticIndex> stored() const
    {
        return SemanticIndexStore::load(vault, vaultcrypto::VaultLockState::plaintext());
    }

    // The last "rows written" line's figures: rows in the file and chunks the model embedded since launch.
    std::optional<std::pair<int, int>> lastWrite(const QString& log) const
    {
        static const QRegularExpression line(
            QStringLiteral("semantic index: (\\d+) rows written, (\\d+) chunks embedded since launch"));
        std::optional<std::pair<int, int>> last;
        for (auto it = line.globalMatch(log); it.hasNext();) {
            const auto m = it.next();
            last = std::make_pair(m.captured(1).toInt(), m.captured(2).toInt());
        }
        return last;
    }
    bool written(int rows, int embedded, int timeoutMs = 120000)
    {
        return test::waitFor([&] { return lastWrite(app->log()) == std::make_pair(rows, embedded); }, timeoutMs);
    }
    static int progressLines(const QString& log)
    {
        return int(log.count(QRegularExpression(QStringLiteral("semantic index: \\d+ of \\d+ chunks embedded"))));
    }

    QString model;
};

QString semanticRoadParagraph(int n)
{
    return QStringLiteral("Note %1 keeps the minutes of a planning meeting about the quarterly report, the "
                          "marketing budget and the hiring plan for the design team in the spring.")
        .arg(n);
}

TEST_F(SemanticIndexRoad, TheIndexFollowsTheVaultEmbedsOnlyWhatChangedAndWaitsForADictation)
{
    for (int i = 0; i < 4; ++i)
        writeNote(QStringLiteral("Note %1.md").arg(i),
            semanticRoadParagraph(i) + QStringLiteral("\n\n") + QString(1700, u'x'));
    launch(false);

    // The first scan: one row per chunk (two a note), sorted by path and chunk.
    ASSERT_TRUE(written(8, 8)) << app->log().toStdString();
    const auto first = stored();
    ASSERT_TRUE(first);
    ASSERT_EQ(first->rows.size(), 8);
    EXPECT_EQ(first->header.dims, 256);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(first->rows[i].path, QStringLiteral("Note %1.md").arg(i / 2));
        EXPECT_EQ(first->rows[i].chunk, i % 2);
    }

    // An edit to one note embeds that note's two chunks and nothing else.
    writeNote(QStringLiteral("Note 2.md"), semanticRoadParagraph(22) + QStringLiteral("\n\n") + QString(1700, u'y'));
    ASSERT_TRUE(written(8, 10)) << app->log().toStdString();
    EXPECT_NE(stored()->rows[4].hash, first->rows[4].hash);
    EXPECT_EQ(stored()->rows[0], first->rows[0]);

    // A backfill of 300 notes, and a dictation begun once its first batch is in: while the key is held at most the
    // batch in flight finishes, and the rest follows the release.
    for (int i = 0; i < 300; ++i)
        writeNote(QStringLiteral("Bulk %1.md").arg(i, 3, 10, QLatin1Char('0')), semanticRoadParagraph(100 + i));
    const qsizetype backfillAt = app->log().size();
    ASSERT_TRUE(test::waitFor([&] { return progressLines(app->log().mid(backfillAt)) >= 2; }, 120000))
        << app->log().toStdString();
    const QString id = pressUntilRecording();
    ASSERT_FALSE(id.isEmpty()) << app->log().toStdString();
    const qsizetype recordingAt = app->log().size();
    QString error;
    ASSERT_TRUE(pulse.play(wav, &error)) << error.toStdString();
    ASSERT_TRUE(waitUntilCaptured(id, sentenceSamples + kPauseAfterSpeech)) << app->log().toStdString();
    const QString held = app->log().mid(recordingAt);
    key->set(false);
    EXPECT_LE(progressLines(held), 1) << held.toStdString();
    EXPECT_EQ(lastWrite(held), std::nullopt) << held.toStdString();
    // The backfill was not over when the dictation began; it ends after the release, each bulk note embedded once
    // (a scan that caught a note half written may embed it again).
    EXPECT_FALSE(app->log().left(recordingAt).contains(QStringLiteral("semantic index: 308 rows written")));
    // The sanitizer build embeds the 300 notes in about three minutes, the optimised one in seconds.
    const int backfillMs = test::buildSlowdown() > 1.0 ? 600000 : 120000;
    ASSERT_TRUE(test::waitFor(
        [&] {
            const auto last = lastWrite(app->log());
            return last && last->first == 308 && last->second >= 310;
        },
        backfillMs))
        << app->log().toStdString();

    // Quitting while a run is parked behind a dictation: the run ends unwritten and the program leaves normally.
    const QString parkedId = pressUntilRecording();
    ASSERT_FALSE(parkedId.isEmpty()) << app->log().toStdString();
    const qsizetype parkedAt = app->log().size();
    writeNote(QStringLiteral("Late.md"), semanticRoadParagraph(999));
    ASSERT_TRUE(test::waitFor(
        [&] { return app->log().mid(parkedAt).contains(QStringLiteral("semantic index: 0 of 1 chunks embedded")); },
        60000))
        << app->log().toStdString();
    ASSERT_TRUE(app->terminate()) << app->log().toStdString();
    EXPECT_EQ(app->exitStatus(), QProcess::NormalExit);
    EXPECT_FALSE(app->log().mid(parkedAt).contains(QStringLiteral("rows written"))) << app->log().toStdString();
    key->set(false);
}

} // namespace

namespace {

// Without a model nothing is embedded, and the log says so instead of counting chunks as embedded; nothing is cut
// into chunks either, with no row stored to keep.
TEST_F(SemanticIndexRoad, WithoutAModelTheLogSaysNothingWasEmbedded)
{
    adjustEnvironment = [](QProcessEnvironment& env) {
        env.insert(QStringLiteral("TOLLVANE_EMBEDDING_MODEL"), QStringLiteral("/nonexistent/model.gguf"));
    };
    for (int i = 0; i < 3; ++i)
        writeNote(QStringLiteral("Note %1.md").arg(i), semanticRoadParagraph(i));
    launch(false);
    ASSERT_TRUE(test::waitFor(
        [&] { return app->log().contains(QStringLiteral("semantic index: no embedding model, 3 notes not embedded")); },
        60000))
        << app->log().toStdString();
    EXPECT_EQ(progressLines(app->log()), 0) << app->log().toStdString();
    EXPECT_FALSE(stored()) << app->log().toStdString();
}

} // namespace
