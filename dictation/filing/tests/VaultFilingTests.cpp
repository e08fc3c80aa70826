#include "cleanup/NoteStructuring.h"
#include "cleanup/tests/CleanupTestSupport.h"
#include "diagnostics/MarrowbeckDateFormat.h"
#include "dictation/filing/ConversationArchive.h"
#include "dictation/filing/ConversationKey.h"
#include "dictation/filing/ConversationNote.h"
#include "dictation/filing/FilingContext.h"
#include "dictation/filing/InstantNote.h"
#include "dictation/filing/VaultFiling.h"
#include "dictation/filing/tests/FilingTestSupport.h"
#include "services/Prefs.h"
#include "testing/FakeHttpServer.h"
#include "vault/notes/tests/NotesFixture.h"

#include <QJsonArray>
#include <QTimeZone>

using namespace tollvane;
using namespace tollvane::test;

namespace {

const QDateTime kNow(QDate(2025, 3, 4), QTime(14, 5, 9), QTimeZone::systemTimeZone());

// A vault in a temporary folder named by "vaultFolderPath", with the cleanup preferences that allow structuring.
class FilingTest : public PrefsFixture {
protected:
    void SetUp() override
    {
        PrefsFixture::SetUp();
        setPref("vaultFolderPath", vault.root);
        setPref("useClaude", true);
        setPref("cleanupProvider", "ollama");
    }

    std::optional<QString> fileNow(const VaultFiling::Request& request, const std::optional<QString>& json)
    {
        const FilingContext context = FilingContext::gather();
        QElapsedTimer started;
        started.start();
        return VaultFiling::file(request, context, {json, "ollama"}, kNow, started, {});
    }
    std::optional<QString> archive(const VaultFiling::Request& request, const VaultFiling::Providers& providers)
    {
        std::optional<std::optional<QString>> result;
        VaultFiling::archiveToVault(
            request, [&](std::optional<QString> path) { result = path; }, providers);
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }, 20000));
        return result.value_or(std::nullopt);
    }
    QString relative(const QString& path) const { return QDir(vault.root).relativeFilePath(path); }

    NotesVault vault;
    ReportLog reports;
};

VaultFiling::Request dictation(const QString& text)
{
    return {text, std::nullopt, QString(), true};
}

VaultFiling::Request composed(const QString& text, std::optional<QString> folder = {}, const QString& title = {})
{
    return {text, std::move(folder), title, false};
}

QJsonArray strings(const QStringList& list)
{
    return QJsonArray::fromStringList(list);
}

} // namespace

// The faults filing guards against, one row each: what a model, a window title or a caller hands in must neither
// corrupt a note nor land outside the vault, a damaged note is kept, names never collide, and text never goes to a
// model the cleanup rules would not send it to.
TEST_F(FilingTest, FaultsAreHandledSoundly)
{
    struct Case {
        const char* name;
        std::function<void()> check;
    };
    const QList<Case> cases {
        {"model tags and project are inserted literally",
            [&] {
                QString note = ConversationNote::newNote("slack", QString("general"), {}, "t");
                note = ConversationNote::setProject(ConversationNote::setTags(note, {"$1", "a\\0", "$&"}), "C$0 \\1");
                const QJsonObject front = yamlFrontmatter(note);
                EXPECT_EQ(front.value("tags").toArray(), strings({"$1", "a\\0", "$&"}));
                EXPECT_EQ(front.value("project").toString(), "[[C$0 \\1]]");
            }},
        {"values with a colon, a quote, a bracket or a newline read back as themselves",
            [&] {
                const auto people = ConversationKey::parseMessages(QString("Ann \"Boss\": Lee, [Bo], Cy: #1")).people;
                QString note = ConversationNote::newNote("messages", QString("ann"), people, "t");
                const QStringList tags {"a:b", "x\"y", "[z]", "line\nbreak", "c,d", "true", "007", "#hash"};
                note = ConversationNote::setProject(ConversationNote::setTags(note, tags), "P: \"q\" [r]\nS");
                const QJsonObject front = yamlFrontmatter(note);
                EXPECT_EQ(front.value("title").toString(), "messages: ann");
                EXPECT_EQ(front.value("people").toArray(), strings({"Ann \"Boss\": Lee", "[Bo]", "Cy: #1"}));
                EXPECT_EQ(front.value("tags").toArray(), strings(tags));
                EXPECT_EQ(front.value("project").toString(), "[[P: \"q\" [r]\nS]]");
                EXPECT_EQ(front.value("type").toString(), "conversation");
            }},
        {"an unreadable conversation note is set aside and a new one started",
            [&] {
                const QByteArray damaged("---\ntitle: old\n---\n\xff\xfe old words\n");
                vault.write("dictations/slack/general.md", damaged);
                ConversationArchive::Inputs in;
                in.vaultRoot = vault.root;
                in.now = kNow;
                ASSERT_TRUE(ConversationArchive::archive("new words", "slack", QString("general"), {}, in));
                EXPECT_EQ(vault.bytes("dictations/slack/general.md.unreadable-20250304-140509"), damaged);
                EXPECT_TRUE(vault.text("dictations/slack/general.md").endsWith("\n\nnew words\n"));
                // A second damaged note in the same second is kept beside the first.
                vault.write("dictations/slack/general.md", damaged);
                ASSERT_TRUE(ConversationArchive::archive("more", "slack", QString("general"), {}, in));
                EXPECT_EQ(vault.bytes("dictations/slack/general.md.unreadable-20250304-140509-2"), damaged);
            }},
        {"a caller's folder that leaves the vault is refused",
            [&] {
                const QString outside = makeTempDir("outside");
                QFile::link(outside, vault.path("escape"));
                for (const QString& folder : {QString("../x"), QString("a/../../x"), outside, QString("~/x"),
                         QString("escape"), QString("escape/deeper"), QString("./a")}) {
                    reports.clear();
                    EXPECT_FALSE(InstantNote::archive("text", folder, "T", kNow)) << folder.toStdString();
                    EXPECT_EQ(reports.codes(), QStringList {"note_write_failed"}) << folder.toStdString();
                    EXPECT_FALSE(fileNow(composed("text", folder), QString("{\"title\":\"T\"}")));
                }
                EXPECT_TRUE(QDir(outside).isEmpty());
                EXPECT_FALSE(QFileInfo::exists(QFileInfo(vault.root).dir().filePath("x")));
            }},
        {"a second collision within one second gets a counter",
            [&] {
                QStringList names;
                for (int i = 0; i < 3; ++i) {
                    const auto path = InstantNote::archive(QString("take %1").arg(i), "ideas", "Same", kNow);
                    ASSERT_TRUE(path);
                    names << QFileInfo(*path).fileName();
                }
                EXPECT_EQ(names, (QStringList {"Same.md", "Same 140509.md", "Same 140509 2.md"}));
                for (int i = 0; i < 3; ++i)
                    EXPECT_TRUE(vault.text("ideas/" + names[i]).contains(QString("take %1").arg(i)));
            }},
        {"structuring sends nothing while the cleanup rules keep the text raw",
            [&] {
                int asked = 0;
                VaultFiling::Providers providers;
                providers.ollama = [&](auto&&, auto&&, VaultFiling::Answer done) {
                    ++asked;
                    done(QString("{\"title\":\"Model title\"}"));
                };
                for (const auto& [key, value] : {std::pair<const char*, QVariant> {"useClaude", false},
                         {"cleanupIntensity", "verbatim"}, {"cleanupProvider", "no-such-provider"}}) {
                    setPref("useClaude", true);
                    setPref("cleanupIntensity", QVariant());
                    setPref("cleanupProvider", "ollama");
                    setPref(key, value);
                    EXPECT_FALSE(FilingContext::structuringProvider()) << key;
                    const auto path = archive(dictation(QString("keep this private ") + key), providers);
                    ASSERT_TRUE(path) << key;
                    EXPECT_TRUE(relative(*path).startsWith("dictations/keep this private")) << key;
                }
                EXPECT_EQ(asked, 0);
                // The conversation header follows the same rule.
                setPref("useClaude", false);
                int structured = 0;
                const auto in = ConversationArchive::standardInputs([&](auto&&...) {
                    ++structured;
                    return std::optional<ConversationArchive::Structure>();
                });
                EXPECT_FALSE(in.provider);
                ASSERT_TRUE(ConversationArchive::archive("private chat", "slack", QString("general"), {}, in));
                EXPECT_EQ(structured, 0);
                setPref("useClaude", true);
                setPref("cleanupProvider", "ollama");
                setPref("cleanupIntensity", QVariant());
                setPref("localOnlyAI", true);
                EXPECT_EQ(FilingContext::structuringProvider(), "builtin");
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        c.check();
    }
}

// A dictation kept in the vault, structured by a model served over HTTP, ends as a note with its frontmatter, its
// links, the day's entry, the project hub and Home.
TEST_F(FilingTest, ASavedDictationEndsAsAStructuredNoteInTheVault)
{
    FakeHttpServer server;
    setPref("ollamaBaseURL", server.baseUrl());
    setPref("saveToVault", true);
    vault.write("notes/Roadmap.md", QString("---\ntitle: Roadmap\n---\nplans\n"));
    const QJsonObject answer {{"title", "Release plan: Apollo"}, {"folder", "meetings"},
        {"tags", strings({"release plan", "apollo"})}, {"links", strings({"roadmap", "Release plan: Apollo"})},
        {"summary", "Ann ships Apollo on Friday."}, {"project", "Apollo"}, {"people", strings({"Ann"})},
        {"action_items", QJsonArray {QJsonObject {{"text", "Ship Apollo"}, {"owner", "Ann"}, {"due", "2025-03-07"}}}}};
    const QByteArray reply = QJsonDocument(
        QJsonObject {
            {"message",
                QJsonObject {{"role", "assistant"}, {"content", QString::fromUtf8(QJsonDocument(answer).toJson())}}},
            {"done", true}}).toJson(QJsonDocument::Compact);
    server.enqueue("POST", "/api/chat", FakeHttpResponse::json(200, reply));

    ASSERT_TRUE(Prefs::saveToVault());
    const auto path
        = archive(dictation("Ann will ship Apollo on Friday, see the roadmap."), VaultFiling::standardProviders());
    ASSERT_TRUE(path);
    EXPECT_EQ(relative(*path), "dictations/Release plan Apollo.md");

    ASSERT_EQ(server.requestCount(), 1);
    const QJsonObject sent = QJsonDocument::fromJson(server.requests().first().body).object();
    const QJsonArray messages = sent.value("messages").toArray();
    EXPECT_EQ(messages.first().toObject().value("content").toString(), NoteStructuring::systemPrompt());
    EXPECT_TRUE(messages.last().toObject().value("content").toString().endsWith(
        "\n\nNote:\nAnn will ship Apollo on Friday, see the roadmap."));
    EXPECT_TRUE(messages.last().toObject().value("content").toString().contains("\n  - Roadmap"));

    const QString note = vault.text(relative(*path));
    const QJsonObject front = yamlFrontmatter(note);
    EXPECT_EQ(front.value("title").toString(), "Release plan: Apollo");
    EXPECT_EQ(front.value("type").toString(), "note");
    EXPECT_EQ(front.value("origin").toString(), "dictation");
    EXPECT_EQ(front.value("source").toString(), "marrowbeck");
    EXPECT_EQ(front.value("project").toString(), "[[Apollo]]");
    EXPECT_EQ(front.value("people").toArray(), strings({"[[Ann]]"}));
    EXPECT_EQ(front.value("tags").toArray(), strings({"release-plan", "apollo"}));
    EXPECT_EQ(front.value("summary").toString(), "Ann ships Apollo on Friday.");
    EXPECT_TRUE(note.contains("\n> Ann ships Apollo on Friday.\n\nAnn will ship Apollo on Friday, see the roadmap.\n"));
    EXPECT_TRUE(note.contains("- [ ] Ship Apollo"));
    EXPECT_TRUE(note.endsWith("\nRelated: [[Roadmap]]\n"));
    EXPECT_TRUE(vault.exists("projects/Apollo.md"));
    EXPECT_TRUE(vault.exists("Home.md"));
    EXPECT_TRUE(vault.text("journal/" + MarrowbeckDateFormat::day(QDateTime::currentDateTime()) + ".md")
                    .contains("[[Release plan Apollo]]: Ann ships Apollo on Friday.\n"));
    EXPECT_TRUE(reports.codes().isEmpty()) << reports.messages().join('\n').toStdString();
}

TEST_F(FilingTest, FolderTitleAndTopicFollowTheRequest)
{
    const QString json = R"({"title":"Soup","folder":"recipes","project":"Kitchen","summary":"Hot."})";

    struct Case {
        const char* name;
        VaultFiling::Request request;
        std::optional<QString> json;
        const char* expected; // relative path of the result
    };
    const QList<Case> cases {
        {"a dictation goes to dictations", dictation("soup"), json, "dictations/Soup.md"},
        {"a chosen folder wins over the model", composed("soup", QString("ideas"), "   "), json, "ideas/Soup.md"},
        {"a typed title wins", composed("soup", QString("ideas"), " My soup "), json, "ideas/My soup.md"},
        {"a project groups a composed note into its topic", composed("soup"), json, "projects/Kitchen.md"},
        {"an answer that is not JSON files the dictation unfiled", dictation("pea soup"), QString("sorry"),
            "dictations/pea soup.md"},
        {"an answer that is not JSON files the composed note in the inbox", composed("bean soup"), std::nullopt,
            "inbox/bean soup.md"},
    };
    for (const Case& c : cases) {
        const auto path = fileNow(c.request, c.json);
        ASSERT_TRUE(path) << c.name;
        EXPECT_EQ(relative(*path), c.expected) << c.name;
    }
    EXPECT_TRUE(vault.text("projects/Kitchen.md").contains(": Soup\n\n> Hot.\n\nsoup\n"));
    EXPECT_TRUE(vault.text("journal/2025-03-04.md").contains("- 14:05 [[Kitchen]]: Hot.\n"));
    EXPECT_FALSE(vault.exists("recipes/Soup.md"));
}

TEST_F(FilingTest, TheRequestGoesToTheResolvedProviderAndLocalOnesArePrimedAgain)
{
    QStringList calls;
    int reprimes = 0;
    VaultFiling::Providers providers;
    const auto record = [&](const char* name) {
        return [&calls, name](const QString&, const QString&, VaultFiling::Answer done) {
            calls << name;
            done(std::nullopt);
        };
    };
    providers.builtin = record("builtin");
    providers.openrouter = record("openrouter");
    providers.claude = record("claude");
    providers.reprimeLocalCache = [&](const QString&, const QStringList&) { ++reprimes; };
    const auto structure = [&](const QString& text, const QString& provider) {
        std::optional<VaultFiling::Structured> out;
        VaultFiling::structure(text, {}, provider, providers, kNow, [&](VaultFiling::Structured s) { out = s; });
        return out;
    };
    EXPECT_EQ(structure("a", "builtin")->provider, "builtin");
    EXPECT_EQ(reprimes, 1);
    structure("a", "openrouter");
    EXPECT_EQ(reprimes, 1);
    EXPECT_FALSE(structure("", "claude")->json);
    structure("a", "unknown-route");
    EXPECT_EQ(calls, (QStringList {"builtin", "openrouter", "claude"}));
}

TEST_F(FilingTest, InstantNotesUseTheHomeFolderAndReportALockedVault)
{
    const QString home = makeTempDir("instant-vault");
    ASSERT_TRUE(home.startsWith(QDir::homePath() + "/"));
    setPref("vaultFolderPath", "~/" + QDir::home().relativeFilePath(home));
    const auto path = InstantNote::archive("Water the plants today", "chores", "", kNow);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, home + "/chores/Water the plants today.md");
    QFile file(*path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_FALSE(text.contains("origin:"));
    EXPECT_FALSE(text.contains("tags:"));
    EXPECT_FALSE(text.contains("summary:"));

    setPref("vaultFolderPath", vault.root);
    vault.lock();
    EXPECT_FALSE(InstantNote::archive("secret", "chores", "T", kNow));
    EXPECT_EQ(reports.messages(), QStringList {"VaultWriter.writeLocal refused a write into a locked vault"});
}

TEST_F(FilingTest, TheContextListsAtMostTwoHundredTitles)
{
    for (int i = 0; i < 500; ++i)
        vault.write(QString("notes/n%1.md").arg(i, 3, 10, QChar('0')), QString("x"));
    const FilingContext context = FilingContext::gather();
    EXPECT_EQ(context.titles.size(), 200);
    EXPECT_EQ(context.titles.first(), "n000");
    EXPECT_EQ(FilingContext::currentVaultRoot(), vault.root);
}
