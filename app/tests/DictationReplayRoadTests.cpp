// The debug replay on the application's own binary: a link opened from outside plays a recorded file through the
// real dictation path (capture, chunking, decode), and is refused for a file outside the application's folders.
#include "app/tests/AppRoadFixture.h"

#include <QRegularExpression>
#include <QUrlQuery>

using namespace tollvane;
using namespace tollvane::approad;

namespace {

QString replayLink(const QString& file)
{
    QUrl url(QStringLiteral("tollvane://debug/replay-dictation"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("file"), file);
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

} // namespace

TEST_F(DictationRoad, AReplayLinkPlaysAFileInTheAppsFoldersThroughTheDictationPathAndNothingElse)
{
    extraPrefs.insert(QStringLiteral("DebugDictationReplayEnabled"), true);
    launch(false);
    ASSERT_TRUE(test::waitFor([&] { return app->log().contains(QStringLiteral("Whisper: model ready")); }, 60000))
        << app->log().toStdString();

    // Outside the application's folders: refused, whatever the preference says.
    ASSERT_TRUE(app->openInRunningCopy({replayLink(wav)}));
    EXPECT_TRUE(test::waitFor(
        [&] {
            return app->log().contains(
                QStringLiteral("dictation replay: ignored, file must lie inside the application's own folders"));
        },
        10000))
        << app->log().toStdString();

    const QString inside = app->dataDir() + QStringLiteral("/replay/sentence.wav");
    QDir().mkpath(QFileInfo(inside).path());
    ASSERT_TRUE(QFile::copy(wav, inside));
    ASSERT_TRUE(app->openInRunningCopy({replayLink(inside)}));
    const QRegularExpression done(QStringLiteral("dictation replay: done paste_ready_ms=(\\d+) text_chars=(\\d+)"));
    QRegularExpressionMatch match;
    ASSERT_TRUE(test::waitFor(
        [&] {
            match = done.match(app->log());
            return match.hasMatch();
        },
        60000))
        << app->log().toStdString();
    EXPECT_TRUE(app->log().contains(QStringLiteral("dictation replay: press")));
    // The recognizer heard the sentence: about as many characters as were spoken.
    const int chars = match.captured(2).toInt();
    EXPECT_GT(chars, kSentence.size() / 2) << app->log().toStdString();
    EXPECT_LT(chars, kSentence.size() * 3 / 2);
    // Neither pasted, nor archived, nor left for the recovery.
    EXPECT_TRUE(app->history().isEmpty());
    EXPECT_TRUE(test::waitFor([&] { return app->checkpoints().isEmpty() && app->spills().isEmpty(); }, 5000))
        << app->checkpoints().join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(vaultHolds(QStringLiteral("quarterly")));
}
