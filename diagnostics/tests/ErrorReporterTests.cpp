#include "diagnostics/AnalyticsEvent.h"
#include "diagnostics/ErrorReporter.h"
#include "diagnostics/MarrowbeckLog.h"

#include <QFile>
#include <QUuid>
#include <gtest/gtest.h>
#include <vector>

using namespace tollvane;

namespace {

QString logText()
{
    MarrowbeckLog::flush();
    QFile f(MarrowbeckLog::url());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Installs recording hooks for one test and puts the inert ones back afterwards.
class ErrorReporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ErrorReporter::setCapture([this](const AnalyticsEvent& e) { events.push_back(e); });
        ErrorReporter::setSentinel([this](const QString& area) { sentinelAreas.push_back(area); });
    }
    void TearDown() override
    {
        ErrorReporter::setCapture({});
        ErrorReporter::setSentinel({});
    }
    std::vector<AnalyticsEvent> events;
    std::vector<QString> sentinelAreas;
};

} // namespace

TEST(ErrorTelemetry, ReportedCodeKeepsOnlyCodesThatMayLeaveTheMachine)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("transcribe_failed"), QStringLiteral("transcribe_failed")},
        {QStringLiteral("cli_not_found2"), QStringLiteral("cli_not_found2")},
        {QString(), QStringLiteral("invalid_code")},
        {QStringLiteral("Transcribe_failed"), QStringLiteral("invalid_code")},
        {QStringLiteral("a-b"), QStringLiteral("invalid_code")},
        {QStringLiteral("a b"), QStringLiteral("invalid_code")},
        {QStringLiteral("a.b"), QStringLiteral("invalid_code")},
        {QStringLiteral("caf\u00e9"), QStringLiteral("invalid_code")},
        {QString(41, QLatin1Char('a')), QStringLiteral("invalid_code")},
        {QString(40, QLatin1Char('a')), QString(40, QLatin1Char('a'))},
    };
    for (const auto& [code, expected] : cases) {
        EXPECT_EQ(ErrorReporter::reportedCode(code), expected) << code.toStdString();
        EXPECT_EQ(ErrorTelemetry::isValidCode(code), code == expected) << code.toStdString();
    }
}

TEST(ErrorArea, RawValuesRoundTripAndNothingElseParses)
{
    const char* raws[] = {"dictation", "transcription", "cleanup", "meeting", "audio", "auth", "vault", "paste",
        "keychain", "analytics", "lifecycle", "support", "update", "notes"};
    for (const char* raw : raws) {
        const auto area = errorAreaFromRaw(QString::fromLatin1(raw));
        ASSERT_TRUE(area) << raw;
        EXPECT_EQ(toRaw(*area), QString::fromLatin1(raw));
    }
    for (const char* other : {"", "Vault", "vault ", "crash", "lifecycle."})
        EXPECT_FALSE(errorAreaFromRaw(QString::fromLatin1(other))) << other;
}

TEST(AnalyticsEvent, AppErrorCarriesExactlyAreaAndCode)
{
    const AnalyticsEvent e = AnalyticsEvent::appError(QStringLiteral("paste"), QStringLiteral("cgevent_create_failed"));
    EXPECT_EQ(e.name(), QStringLiteral("app_error"));
    const QMap<QString, QString> expected {{QStringLiteral("area"), QStringLiteral("paste")},
        {QStringLiteral("code"), QStringLiteral("cgevent_create_failed")}};
    EXPECT_EQ(e.properties(), expected);
}

TEST_F(ErrorReporterTest, LogsTheFullStorySendsAreaAndCodeAndRecordsTheArea)
{
    const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces);
    ErrorReporter::report(ErrorArea::paste, QStringLiteral("cgevent_create_failed"),
        QStringLiteral("paste: could not create ⌘V CGEvent, nothing was posted ") + tag);
    EXPECT_TRUE(logText().contains(
        QStringLiteral(" [paste.cgevent_create_failed] paste: could not create ⌘V CGEvent, nothing was posted ") + tag
        + QLatin1Char('\n')));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name(), QStringLiteral("app_error"));
    EXPECT_EQ(events[0].properties().value(QStringLiteral("code")), QStringLiteral("cgevent_create_failed"));
    EXPECT_FALSE(events[0].properties().values().join(QLatin1Char(' ')).contains(tag)); // the message stays home
    EXPECT_EQ(sentinelAreas, std::vector<QString> {QStringLiteral("paste")});
}

TEST_F(ErrorReporterTest, BadCodeIsLoggedAsGivenButSentAsInvalidCode)
{
    const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces);
    ErrorReporter::report(ErrorArea::vault, QStringLiteral("Bad-Code"), tag);
    EXPECT_TRUE(logText().contains(QStringLiteral(" [vault.Bad-Code] ") + tag));
    ASSERT_EQ(events.size(), 1u);
    const QMap<QString, QString> expected {
        {QStringLiteral("area"), QStringLiteral("vault")}, {QStringLiteral("code"), QStringLiteral("invalid_code")}};
    EXPECT_EQ(events[0].properties(), expected);
    EXPECT_EQ(sentinelAreas, std::vector<QString> {QStringLiteral("vault")});
}

TEST_F(ErrorReporterTest, EveryReportLogsCapturesAndRecordsWithoutDeduplication)
{
    for (int i = 0; i < 3; ++i)
        ErrorReporter::report(ErrorArea::cleanup, QStringLiteral("cli_not_found"), QStringLiteral("again"));
    EXPECT_EQ(events.size(), 3u);
    EXPECT_EQ(sentinelAreas.size(), 3u);
}

TEST_F(ErrorReporterTest, SentinelStillRecordsWhenCaptureDropsEverything)
{
    // Opted out or unconfigured analytics: capture is inert, the sentinel still learns the area.
    ErrorReporter::setCapture({});
    ErrorReporter::report(ErrorArea::meeting, QStringLiteral("x"), QStringLiteral("y"));
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(sentinelAreas, std::vector<QString> {QStringLiteral("meeting")});
}

TEST(ErrorReporter, BeforeHooksAreInstalledOnlyTheLogLineIsWritten)
{
    const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces);
    ErrorReporter::report(ErrorArea::update, QStringLiteral("probe_failed"), tag);
    EXPECT_TRUE(logText().contains(QStringLiteral(" [update.probe_failed] ") + tag));
}
