#include "diagnostics/DiagnosticBundle.h"
#include "diagnostics/LogScrubber.h"
#include "diagnostics/LogTail.h"
#include "testing/QtPrinters.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {
const QString R = QStringLiteral("‹redacted›");
}

TEST(LogScrubber, MarkerIsTheGuillemetWordOf14Bytes)
{
    EXPECT_EQ(LogScrubber::marker(), R);
    EXPECT_EQ(LogScrubber::marker().toUtf8().size(), 14);
}

TEST(LogScrubber, ScrubsEachRuleAndLeavesPlainLinesAlone)
{
    const std::pair<QString, QString> cases[] = {
        // reported errors keep area, code and the blank, and later rules never see the message
        {QStringLiteral("2025-03-04 16:05:09.042 [vault.write_failed] could not write /Users/anna/Notes/a.md"),
            QStringLiteral("2025-03-04 16:05:09.042 [vault.write_failed] ") + R},
        {QStringLiteral("[paste.cgevent_create_failed] paste: could not create ⌘V CGEvent, nothing was posted"),
            QStringLiteral("[paste.cgevent_create_failed] ") + R},
        // not a reported-error prefix (capital letter): the other rules apply
        {QStringLiteral("[Vault.x] mail anna@example.com"), QStringLiteral("[Vault.x] mail ") + R},
        // vault timing keeps the duration
        {QStringLiteral("vault: 0.42s → Daily/2025-03-04 written"), QStringLiteral("vault: 0.42s → ") + R},
        // brackets with a slash, not without
        {QStringLiteral("moved into [Work/Projects] from [Inbox]"),
            QStringLiteral("moved into [") + R + QStringLiteral("] from [Inbox]")},
        // paste keeps the accessibility flag and the total
        {QStringLiteral("paste (accessibility=YES, → Slack #general) — TOTAL 0.31s"),
            QStringLiteral("paste (accessibility=YES, → ") + R + QStringLiteral(") — TOTAL 0.31s")},
        // home folders, of the Mac and of Linux, to the end of the line
        {QStringLiteral("opened /Users/anna/Notes/plan.txt at 10"), QStringLiteral("opened ") + R},
        {QStringLiteral("opened /home/anna/Notes/plan.txt at 10"), QStringLiteral("opened ") + R},
        // file paths by extension
        {QStringLiteral("saved /tmp/x/recording.wav in 2s"), QStringLiteral("saved ") + R},
        {QStringLiteral("read /var/a/meeting-checkpoint.json"), QStringLiteral("read ") + R},
        {QStringLiteral("kept /tmp/a.mdx as is"), QStringLiteral("kept /tmp/a.mdx as is")},
        // e-mail addresses only
        {QStringLiteral("feedback from anna.b+x@mail.example.org sent"),
            QStringLiteral("feedback from ") + R + QStringLiteral(" sent")},
        {QStringLiteral("two a@b.io and c@d.de"), QStringLiteral("two ") + R + QStringLiteral(" and ") + R},
        // nothing to scrub
        {QStringLiteral("dictation: 3 chunks decoded in 1.2s"), QStringLiteral("dictation: 3 chunks decoded in 1.2s")},
        {QString(), QString()},
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(LogScrubber::scrub(line), expected) << line.toStdString();
}

// Keys and tokens in a log line went out with the diagnostics as they stood.
TEST(LogScrubber, RemovesKeysTokensAndPasswords)
{
    const std::pair<QString, QString> cases[] = {
        {"http: Authorization: Bearer sk-live-abc123XYZ sent", "http: Authorization: Bearer " + R + " sent"},
        {"retry with bearer abc.def-ghi", "retry with bearer " + R},
        {R"(reply {"access_token":"at-1","refresh_token": "rt-secret","expires_in":3600})",
            R"(reply {"access_token":")" + R + R"(","refresh_token": ")" + R + R"(","expires_in":3600})"},
        {R"(body {"api_key":"k1","apiKey":"k2","client_secret":"s","password":"p","name":"kept"})",
            R"(body {"api_key":")" + R + R"(","apiKey":")" + R + R"(","client_secret":")" + R + R"(","password":")"
                + R + R"(","name":"kept"})"},
        {"id eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl end", "id " + R + " end"},
        {"GET https://api.example/v1?api_key=abc123&model=x", "GET https://api.example/v1?api_key=" + R + "&model=x"},
        {"form token=abc&access_token=def", "form token=" + R + "&access_token=" + R},
        {"proxy https://bob:hunter2@proxy.example:8080/path", "proxy https://" + R + "@proxy.example:8080/path"},
        {"env OPENAI_API_KEY=sk-proj-123 OPENROUTER_API_KEY=sk-or-456", "env OPENAI_API_KEY=" + R
                + " OPENROUTER_API_KEY=" + R},
        {"env DB_PASSWORD=swordfish GITHUB_TOKEN=ghp_x", "env DB_PASSWORD=" + R + " GITHUB_TOKEN=" + R},
        {"key sk-ant-api03-AbCdEfGhIjKlMnOpQrSt in use", "key " + R + " in use"},
        // nothing secret: left as it is
        {"hotkey=Right Alt, tokens=412, model=gpt", "hotkey=Right Alt, tokens=412, model=gpt"},
        {"cleanup: 3 tokens of 5 kept", "cleanup: 3 tokens of 5 kept"},
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(LogScrubber::scrub(line), expected) << line.toStdString();
}

TEST(DiagnosticBundle, SanitizedSettingsDropsSecretLookingNamesInAnyCase)
{
    const QMap<QString, QString> settings {
        {QStringLiteral("openRouterAPIKey"), QStringLiteral("sk-1")},
        {QStringLiteral("hotKeyDictate"), QStringLiteral("⌥⌘Y")},
        {QStringLiteral("authToken"), QStringLiteral("t")},
        {QStringLiteral("PASSWORD_hint"), QStringLiteral("p")},
        {QStringLiteral("cleanup_provider"), QStringLiteral("token-key-password")},
        {QStringLiteral("appearance"), QStringLiteral("auto")},
    };
    const QMap<QString, QString> expected {
        {QStringLiteral("cleanup_provider"), QStringLiteral("token-key-password")},
        {QStringLiteral("appearance"), QStringLiteral("auto")},
    };
    EXPECT_EQ(DiagnosticBundle::sanitizedSettings(settings), expected);
}

TEST(LogScrubber, ScrubsTheUsersOwnHomeWhereverItLies)
{
    // the test home is a temporary folder, neither under /home nor /Users
    const QString home = test::testHome();
    ASSERT_FALSE(home.startsWith(QStringLiteral("/home/")));
    EXPECT_EQ(LogScrubber::scrub(QStringLiteral("opened ") + home + QStringLiteral("/Notes/plan.txt at 10")),
        QStringLiteral("opened ") + R);
    EXPECT_EQ(LogScrubber::scrub(QStringLiteral("cwd is ") + home), QStringLiteral("cwd is ") + R);
    // a sibling folder that only starts with the same letters is not the home
    const QString sibling = home + QStringLiteral("other/x.txt");
    EXPECT_EQ(LogScrubber::scrub(QStringLiteral("saw ") + sibling), QStringLiteral("saw ") + sibling);
    // Linux homes of other users, and the Mac's
    EXPECT_EQ(LogScrubber::scrub(QStringLiteral("read /home/bob/x")), QStringLiteral("read ") + R);
    EXPECT_EQ(LogScrubber::scrub(QStringLiteral("read /var/home/bob/x")), QStringLiteral("read /var") + R);
}

TEST(LogScrubber, HomeRuleNeedsARealHome)
{
    const QByteArray saved = qgetenv("HOME");
    qputenv("HOME", "/");
    EXPECT_FALSE(LogScrubber::homeFolderPattern());
    EXPECT_EQ(LogScrubber::scrub(QStringLiteral("ran /usr/bin/true")), QStringLiteral("ran /usr/bin/true"));
    qputenv("HOME", "/root");
    EXPECT_EQ(LogScrubber::scrub(QStringLiteral("ran /root/bin/x now")), QStringLiteral("ran ") + R);
    EXPECT_EQ(LogScrubber::scrub(QStringLiteral("ran /rooted/x")), QStringLiteral("ran /rooted/x"));
    qputenv("HOME", saved);
}

TEST(DiagnosticBundle, SanitizedSettingsDropsValuesThatHoldPathsOrTheUsersText)
{
    const std::pair<const char*, bool> values[] = {
        // kept: identifiers, numbers, flags, model names, web addresses, short labels
        {"auto", false}, {"small.en", false}, {"true", false}, {"42", false}, {"anthropic/claude-3.5-haiku", false},
        {"http://localhost:11434", false}, {"qwen3:4b-instruct-2507-q4_K_M", false}, {"Right Alt", false}, {"", false},
        // dropped: paths of any kind
        {"/home/anna/Vault", true}, {"~/Vault", true}, {"/opt/tools/claude", true}, {"vault at /srv/notes", true},
        {"file:///srv/notes", true}, {"anna@example.com", true},
        // dropped: text the user wrote
        {"Write in British English", true}, {"Quon, Ada Lovelace", true}, {"line one\nline two", true},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", true}, // 65 characters
    };
    for (const auto& [value, dropped] : values) {
        const QMap<QString, QString> one {{QStringLiteral("setting"), QString::fromUtf8(value)}};
        EXPECT_EQ(DiagnosticBundle::sanitizedSettings(one).isEmpty(), dropped) << value;
    }
    const QMap<QString, QString> home {{QStringLiteral("dir"), test::testHome() + QStringLiteral("/x")}};
    EXPECT_TRUE(DiagnosticBundle::sanitizedSettings(home).isEmpty());
}

TEST(LogTail, DecodeKeepsShortInputAndReplacesBadBytes)
{
    const QByteArray hundred(100, 'q');
    EXPECT_EQ(LogTail::decode(hundred, 65536), QString(100, QLatin1Char('q')));
    EXPECT_EQ(LogTail::decode(QByteArray(), 10), QString());
    EXPECT_EQ(LogTail::decode("ab\xFF"
                              "cd",
                  65536),
        QStringLiteral("ab\uFFFDcd"));
    EXPECT_EQ(LogTail::decode("x\xE2\x80\xB9y", 3), QStringLiteral("y")); // cut inside ‹
}

TEST(DiagnosticBundle, RecentLogLinesAreTheScrubbedNewest64KiBInFileOrder)
{
    const QString path = QDir(test::makeTempDir(QStringLiteral("support"))).filePath(QStringLiteral("Marrowbeck.log"));
    QByteArray content;
    while (content.size() < 70 * 1024)
        content += "2025-03-04 10:00:00.000 old filler line\n";
    content += "\n2025-03-04 10:00:01.000 opened /home/anna/a.md\n\n";
    content += "2025-03-04 10:00:02.000 [auth.refresh_failed] token for anna@example.com\n";
    content += "2025-03-04 10:00:03.000 partial"; // still being appended
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();

    const QStringList lines = DiagnosticBundle::recentLogLines(path);
    ASSERT_GE(lines.size(), 4);
    qsizetype total = 0;
    for (const QString& line : lines) {
        EXPECT_FALSE(line.isEmpty());
        total += line.toUtf8().size() + 1;
    }
    EXPECT_LE(total, 64 * 1024 + 64); // markers may be longer than what they replace
    EXPECT_TRUE(QStringLiteral("2025-03-04 10:00:00.000 old filler line").endsWith(lines.first()));
    EXPECT_EQ(lines[lines.size() - 3], QStringLiteral("2025-03-04 10:00:01.000 opened ") + R);
    EXPECT_EQ(lines[lines.size() - 2], QStringLiteral("2025-03-04 10:00:02.000 [auth.refresh_failed] ") + R);
    EXPECT_EQ(lines.last(), QStringLiteral("2025-03-04 10:00:03.000 partial"));
}

TEST(DiagnosticBundle, UnreadableLogGivesNoLines)
{
    EXPECT_TRUE(DiagnosticBundle::recentLogLines(test::testHome() + QStringLiteral("/no/such.log")).isEmpty());
}
