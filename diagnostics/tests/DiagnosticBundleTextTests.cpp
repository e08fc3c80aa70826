#include "diagnostics/DiagnosticBundle.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

DiagnosticBundle::Contents sampleContents()
{
    DiagnosticBundle::Contents c;
    c.appVersion = QStringLiteral("1.4.0");
    c.osVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    c.locale = QStringLiteral("en_GB");
    c.settings = {{QStringLiteral("voice_model"), QStringLiteral("small.en")},
        {QStringLiteral("analytics_opt_out"), QStringLiteral("false")},
        {QStringLiteral("openrouter_api_key"), QStringLiteral("sk-secret")},
        {QStringLiteral("vault"), QStringLiteral("/home/anna/Notes")}};
    c.logTail = {QStringLiteral("10:00 opened ‹redacted›"), QStringLiteral("10:01 model base/en ready")};
    return c;
}

} // namespace

TEST(DiagnosticBundleText, SortedMembersSanitizedSettingsAndEscapedSlashes)
{
    const QString text = DiagnosticBundle::text(sampleContents());

    // The reader sees the object with every member, the settings filtered.
    QJsonParseError error;
    const QJsonObject root = QJsonDocument::fromJson(text.toUtf8(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << text.toStdString();
    EXPECT_EQ(root.keys(),
        (QStringList {QStringLiteral("app_version"), QStringLiteral("locale"), QStringLiteral("log_tail"),
            QStringLiteral("os_version"), QStringLiteral("schema_version"), QStringLiteral("settings")}));
    EXPECT_EQ(root.value(QStringLiteral("schema_version")).toInt(), 1);
    EXPECT_EQ(root.value(QStringLiteral("os_version")).toString(), QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
    EXPECT_EQ(root.value(QStringLiteral("settings")).toObject().keys(),
        (QStringList {QStringLiteral("analytics_opt_out"), QStringLiteral("voice_model")}));
    EXPECT_EQ(root.value(QStringLiteral("log_tail")).toArray().size(), 2);

    // Members in ascending order in the text itself, and no bare slash anywhere.
    EXPECT_LT(text.indexOf(QStringLiteral("\"app_version\"")), text.indexOf(QStringLiteral("\"locale\"")));
    EXPECT_LT(text.indexOf(QStringLiteral("\"log_tail\"")), text.indexOf(QStringLiteral("\"os_version\"")));
    EXPECT_LT(text.indexOf(QStringLiteral("\"schema_version\"")), text.indexOf(QStringLiteral("\"settings\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("base\\/en ready")));
    EXPECT_TRUE(text.contains(QStringLiteral("GNU\\/Linux")));
    EXPECT_EQ(text.count(QLatin1Char('/')), text.count(QStringLiteral("\\/")));
    EXPECT_FALSE(text.contains(QStringLiteral("sk-secret")));
    EXPECT_FALSE(text.contains(QStringLiteral("anna")));
    // Indented, one member to a line.
    EXPECT_TRUE(text.startsWith(QStringLiteral("{\n    \"app_version\": \"1.4.0\",")));
}

TEST(DiagnosticBundleText, EmptyTailIsAnEmptyArray)
{
    DiagnosticBundle::Contents c = sampleContents();
    c.logTail.clear();
    const QJsonObject root = QJsonDocument::fromJson(DiagnosticBundle::text(c).toUtf8()).object();
    EXPECT_TRUE(root.value(QStringLiteral("log_tail")).isArray());
    EXPECT_TRUE(root.value(QStringLiteral("log_tail")).toArray().isEmpty());
}

TEST(DiagnosticBundleText, ReportMessageTrimsFillsAndCuts)
{
    const QString none = QStringLiteral("(no description)");
    QString longText;
    for (int i = 0; i < 3000; ++i)
        longText += QStringLiteral("a😀"); // 6,000 scalars
    const struct {
        const char* name;
        QString description;
        QString expected;
    } cases[] = {
        {"empty", QString(), none},
        {"blanks and line ends", QStringLiteral("  \n \t\r\n"), none},
        {"trimmed", QStringLiteral("  it froze\n"), QStringLiteral("it froze")},
        {"cut to 5,000 scalars", longText, longText.left(2500 * 3)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DiagnosticBundle::reportMessage(c.description, none), c.expected) << c.name;
}

TEST(DiagnosticBundleText, NoteNamesLeaveTheLogLines)
{
    const QString R = QStringLiteral("‹redacted›");
    const QStringList names {QStringLiteral("Quarterly launch plan"), QStringLiteral("Ab")};
    const struct {
        const char* line;
        QString expected;
    } cases[] = {
        {"note opened: Quarterly launch plan.md [note]", QStringLiteral("note opened: ") + R + QStringLiteral(" [note]")},
        {"first-run note: wrote \"How to use Tollvane.md\"", QStringLiteral("first-run note: wrote \"") + R + QLatin1Char('"')},
        {"sealed (Diary 2024.mdlock) kept", QStringLiteral("sealed (") + R + QStringLiteral(") kept")},
        {"title set to Quarterly launch plan by the user", QStringLiteral("title set to ") + R + QStringLiteral(" by the user")},
        {"models: base ready, Ab is too short to count", QStringLiteral("models: base ready, Ab is too short to count")},
        {"cmd: ran 3 jobs", QStringLiteral("cmd: ran 3 jobs")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DiagnosticBundle::withoutNoteNames(QString::fromUtf8(c.line), names), c.expected) << c.line;
}
