#include "platform/settings/MemoryUserDefaults.h"
#include "vault/folders/CustomNotebook.h"
#include "vault/folders/CustomNotebookStore.h"
#include "vault/folders/NotebookDeletePlan.h"
#include "vault/folders/NotebookPath.h"
#include "vault/folders/NotebookRenamePlan.h"
#include "vault/folders/NotebookRowMenu.h"
#include "vault/folders/StoredDefaultsData.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

QString s(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

TEST(CustomNotebook, NameRulesAsATable)
{
    const QString forty = QString(40, u'x');
    const QString fortyOne = QString(41, u'x');
    struct Case {
        QString name;
        std::optional<QString> normalized;
        std::optional<QString> existing;
    } cases[] = {
        {s("  Ideas  "), std::nullopt, std::nullopt},
        {s("IDEAS"), std::nullopt, std::nullopt},
        {s("Ideas 2"), s("Ideas 2"), s("Ideas 2")},
        {s(" Work\n"), s("Work"), s("Work")},
        {forty, forty, forty},
        {fortyOne, std::nullopt, fortyOne},
        {s("a:b"), std::nullopt, std::nullopt},
        {s(".hidden"), std::nullopt, std::nullopt},
        {s("a\tb"), std::nullopt, std::nullopt},
        {s("a\xC2\x85"
           "b"),
            std::nullopt, std::nullopt},
        {s("a.b"), s("a.b"), s("a.b")},
        {s(""), std::nullopt, std::nullopt},
        {s("Inbo\xCC\x88x"), s("Inbo\xCC\x88x"), s("Inbo\xCC\x88x")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CustomNotebook::normalized(c.name), c.normalized) << qPrintable(c.name);
        EXPECT_EQ(CustomNotebook::normalizedExisting(c.name), c.existing) << qPrintable(c.name);
    }
    // Forty user-perceived characters, not UTF-16 units.
    const std::u32string books(40, U'\U0001F4D6');
    EXPECT_FALSE(CustomNotebook::segmentProblem(QString::fromUcs4(books.c_str(), 40)));
    EXPECT_EQ(
        CustomNotebook::segmentProblem(QString::fromUcs4(books.c_str(), 40) + u'x'), FolderSegmentProblem::tooLong);
    EXPECT_EQ(CustomNotebook::segmentProblem(s("a|b")), FolderSegmentProblem::illegal);
    EXPECT_EQ(CustomNotebook::segmentProblem(s(".a:b")), FolderSegmentProblem::illegal);
}

TEST(CustomNotebook, SanitizedAboutAndTheFilingPromptLine)
{
    EXPECT_EQ(CustomNotebook::sanitizedAbout(s("one\n\ttwo   three")), s("one two three"));
    EXPECT_EQ(CustomNotebook::sanitizedAbout(QString(300, u'a')).size(), 280);
    EXPECT_EQ(CustomNotebook::sanitizedAbout(s("a\x01\x02"
                                               "b")),
        s("a b"));

    EXPECT_EQ(CustomNotebook::allowedFolders({}), QSet<QString> {s("dictations")});
    EXPECT_EQ(CustomNotebook::folderContractLine({}),
        s("- \"folder\": EXACTLY one of \"dictations\" (ideas, thoughts, decisions, general info)"));
    const QList<CustomNotebook> custom {
        {s("Work"), s("Client projects")}, {s("Home"), s("")}, {s("Work/Clients"), s("x")}};
    EXPECT_EQ(CustomNotebook::allowedFolders(custom), (QSet<QString> {s("dictations"), s("Work"), s("Home")}));
    EXPECT_EQ(CustomNotebook::folderContractLine(custom),
        s("- \"folder\": EXACTLY one of \"dictations\" (ideas, thoughts, decisions, general info), "
          "\"Work\" (Client projects), \"Home\""));
}

TEST(CustomNotebookStore, AddUpdateAndRename)
{
    MemoryUserDefaults defaults;
    CustomNotebookStore store(defaults, CustomNotebookStore::defaultKey);
    EXPECT_TRUE(store.load().isEmpty());
    EXPECT_FALSE(store.add(s("Ideas"), s("x")));
    EXPECT_FALSE(defaults.contains(CustomNotebookStore::defaultKey));

    EXPECT_EQ(store.add(s(" Work "), s("first")), (CustomNotebook {s("Work"), s("first")}));
    EXPECT_EQ(store.add(s("work"), s("x")), (CustomNotebook {s("Work"), s("x")}));
    EXPECT_EQ(store.load().size(), 1);
    EXPECT_EQ(StoredDefaultsData::read(defaults, CustomNotebookStore::defaultKey),
        QByteArray(R"([{"name":"Work","about":"x"}])"));

    EXPECT_EQ(store.add(s("Clients"), s("c"), s("Work")), (CustomNotebook {s("Work/Clients"), s("c")}));
    EXPECT_EQ(store.add(s("Standup"), s(""), s("Meetings")), (CustomNotebook {s("meetings/Standup"), s("")}));
    EXPECT_FALSE(store.add(s("x"), s(""), s("inbox")));
    EXPECT_EQ(store.add(s("CLIENTS"), s("\tnew\n"), s("work"))->about, s("new"));

    EXPECT_FALSE(store.updateAbout(s("Nobody"), s("x")));
    EXPECT_FALSE(store.commitRename(s("Nobody"), s("x")));
    EXPECT_EQ(store.updateAbout(s("WORK"), s("desc"))->name, s("Work"));
    EXPECT_TRUE(store.commitRename(s("work"), s("Work2")));
    EXPECT_EQ(store.load().first(), (CustomNotebook {s("Work2"), s("desc")}));

    EXPECT_EQ(store.planRename(s("Work2"), s("work2")), NotebookRenamePlan::renaming(s("Work2"), s("work2")));
    EXPECT_EQ(store.planRename(s("Work2"), s("Dictations")),
        NotebookRenamePlan::rejecting(NotebookRenameRejection::invalidName));
    EXPECT_EQ(store.planRename(s("Work2"), s("meetings/standup")),
        NotebookRenamePlan::rejecting(NotebookRenameRejection::invalidName));

    // A deleted folder's registrations go, in any letter case; the rest keep their order.
    store.save({{s("A"), s("1")}, {s("Gone"), s("2")}, {s("B"), s("3")}, {s("GONE"), s("4")}});
    EXPECT_EQ(store.remove(s("gone")), 2);
    EXPECT_EQ(store.load(), (QList<CustomNotebook> {{s("A"), s("1")}, {s("B"), s("3")}}));
    EXPECT_EQ(store.remove(s("Gone/sub")), 0);
    EXPECT_EQ(store.load().size(), 2);
}

TEST(CustomNotebookStore, ABadEntryCostsOnlyItselfAndAnUnreadableValueIsKept)
{
    MemoryUserDefaults defaults;
    CustomNotebookStore store(defaults, CustomNotebookStore::defaultKey);
    const QByteArray mixed
        = R"([{"name":"Work","about":"w"},{"name":"NoAbout"},{"name":"Home","about":"h","extra":1}])";
    defaults.set(CustomNotebookStore::defaultKey, mixed);
    EXPECT_EQ(store.load(), (QList<CustomNotebook> {{s("Work"), s("w")}, {s("Home"), s("h")}}));

    store.add(s("New"), s(""));
    EXPECT_EQ(store.load().size(), 3);
    EXPECT_EQ(
        StoredDefaultsData::read(defaults, StoredDefaultsData::unreadableKey(CustomNotebookStore::defaultKey)), mixed);

    defaults.set(CustomNotebookStore::defaultKey, QByteArray("garbage"));
    EXPECT_TRUE(store.load().isEmpty());
    store.add(s("Fresh"), s(""));
    EXPECT_EQ(StoredDefaultsData::read(defaults, StoredDefaultsData::unreadableKey(CustomNotebookStore::defaultKey, 2)),
        QByteArray("garbage"));
    // A value the preferences file turned into text reads the same.
    defaults.set(CustomNotebookStore::defaultKey, s(R"([{"name":"Text","about":""}])"));
    EXPECT_EQ(store.load().first().name, s("Text"));
}

TEST(NotebookPath, ParseAsATable)
{
    using R = NotebookPathRejection;
    const QString fortyOne = QString(41, u'm');
    struct Case {
        QString path;
        bool leaf;
        std::optional<QString> identity;
        std::optional<R> rejection;
    } cases[] = {
        {s(""), true, std::nullopt, R::invalidName},
        {s("/"), true, std::nullopt, R::invalidName},
        {s("a//b/"), true, s("a/b"), std::nullopt},
        {s("1/2/3/4/5/6/7/8/9"), true, std::nullopt, R::tooDeep},
        {s(".a/.b/.c/.d/.e/.f/.g/.h/.i"), true, std::nullopt, R::tooDeep},
        {s("a/b/c/d/e/f/g/h"), true, s("a/b/c/d/e/f/g/h"), std::nullopt},
        {s("inbox/x"), true, std::nullopt, R::parentCannotHost},
        {s("attachments/x"), true, std::nullopt, R::parentCannotHost},
        {s("manual/x"), true, std::nullopt, R::parentCannotHost},
        {s("notes/x"), true, std::nullopt, R::parentCannotHost},
        {s(".hidden/x"), true, std::nullopt, R::invalidName},
        {s("Meetings/Standup"), true, s("meetings/Standup"), std::nullopt},
        {s("Meetings"), true, std::nullopt, R::invalidName},
        {s(" Work /Acme "), true, s("Work/Acme"), std::nullopt},
        {s("Work/") + fortyOne + s("/x"), true, s("Work/") + fortyOne + s("/x"), std::nullopt},
        {s("Work/") + fortyOne, true, std::nullopt, R::invalidName},
        {s("Work/") + fortyOne, false, s("Work/") + fortyOne, std::nullopt},
        {s("Work/notes"), true, std::nullopt, R::invalidName},
        {s("Work/ /x"), true, std::nullopt, R::invalidName},
    };
    for (const Case& c : cases) {
        const NotebookPath::Parsed parsed = NotebookPath::parse(c.path, c.leaf);
        if (c.identity) {
            ASSERT_TRUE(parsed.isOk()) << qPrintable(c.path);
            EXPECT_EQ(parsed.value().identity(), *c.identity);
        } else {
            ASSERT_FALSE(parsed.isOk()) << qPrintable(c.path);
            EXPECT_EQ(parsed.error(), *c.rejection) << qPrintable(c.path);
        }
    }
    EXPECT_EQ(NotebookPath::make(s(""), s("x")).value().identity(), s("x"));
    EXPECT_EQ(NotebookPath::make(s("Work"), s("x")).value().identity(), s("Work/x"));
}

TEST(NotebookPath, HostingSystemNamesAndAncestry)
{
    for (const char* yes : {"meetings", "Work", "Dictations", "a/b/c/d/e/f/g"})
        EXPECT_TRUE(NotebookPath::canHostChildren(s(yes))) << yes;
    for (const char* no : {"inbox", "attachments", "manual", "projects", "Inbox ", "a/b/c/d/e/f/g/h", "", "Work/inbox"})
        EXPECT_FALSE(NotebookPath::canHostChildren(s(no))) << no;
    EXPECT_TRUE(NotebookPath::isSystemFolderName(s(" Manual ")));
    EXPECT_TRUE(NotebookPath::isSystemFolderName(s("IDEAS")));
    EXPECT_FALSE(NotebookPath::isSystemFolderName(s("  ")));
    EXPECT_FALSE(NotebookPath::isSystemFolderName(s("Work")));

    EXPECT_EQ(NotebookPath::parentIdentity(s("Work")), std::nullopt);
    EXPECT_EQ(NotebookPath::parentIdentity(s("/a//b/c")), s("a/b"));
    EXPECT_EQ(NotebookPath::ancestorIdentities(s("a/b/c/d")), (QStringList {s("a"), s("a/b"), s("a/b/c")}));
    EXPECT_TRUE(NotebookPath::ancestorIdentities(s("a")).isEmpty());
    EXPECT_TRUE(NotebookPath::isWithin(s("Projects/Alpha/Notes"), s("projects")));
    EXPECT_TRUE(NotebookPath::isWithin(s("projects/x"), s("Projects/y")));
    EXPECT_FALSE(NotebookPath::isWithin(s(""), s("")));
    EXPECT_EQ(NotebookPath::topLevelSegment(s("//")), s(""));
    EXPECT_EQ(NotebookPath::displayName(s("//")), s("//"));
    EXPECT_EQ(NotebookPath::displayName(s("a/b/")), s("b"));
}

TEST(NotebookPlans, DeleteRenameAndRowMenus)
{
    using O = NotebookRowMenu::Option;
    const QSet<QString> builtins = NotebookDeletePlan::protectedNames();
    EXPECT_EQ(NotebookDeletePlan::plan(s("Inbox"), false, 3, builtins).kind, NotebookDeletePlan::Case::refused);
    EXPECT_EQ(NotebookDeletePlan::plan(s("MEETINGS"), true, 3, builtins).kind, NotebookDeletePlan::Case::refused);
    EXPECT_EQ(NotebookDeletePlan::plan(s("Work"), true, 0, builtins),
        (NotebookDeletePlan {NotebookDeletePlan::Case::confirm, s("Work"), 0}));
    EXPECT_EQ(NotebookDeletePlan::plan(s("projects"), false, 2, builtins).kind, NotebookDeletePlan::Case::confirm);
    EXPECT_EQ(NotebookDeletePlan::plan(s("Work/inbox"), false, 2, builtins).kind, NotebookDeletePlan::Case::confirm);

    const QSet<QString> dictations {s("dictations")};
    EXPECT_EQ(NotebookRenamePlan::plan(s("Clients/Old"), s("  New  "), {}, dictations),
        NotebookRenamePlan::renaming(s("Clients/Old"), s("Clients/New")));
    EXPECT_EQ(
        NotebookRenamePlan::plan(s("Old"), s("New"), {}, dictations), NotebookRenamePlan::renaming(s("Old"), s("New")));
    for (const QString& bad : {s(""), s("a:b"), s(".x"), QString(41, u'n'), s("Projects")})
        EXPECT_EQ(NotebookRenamePlan::plan(s("Old"), bad, {}, dictations),
            NotebookRenamePlan::rejecting(NotebookRenameRejection::invalidName))
            << qPrintable(bad);
    EXPECT_EQ(NotebookRenamePlan::plan(s("A/Old"), s("taken"), {s("a/TAKEN")}, dictations),
        NotebookRenamePlan::rejecting(NotebookRenameRejection::duplicate));
    EXPECT_EQ(NotebookRenamePlan::plan(s("Old"), s("Reserve"), {}, {s("reserve")}),
        NotebookRenamePlan::rejecting(NotebookRenameRejection::duplicate));

    EXPECT_EQ(NotebookRowMenu::options(s("inbox"), false), (QList<O> {O::newNote, O::setEmoji, O::togglePin}));
    EXPECT_EQ(NotebookRowMenu::options(s("meetings"), false),
        (QList<O> {O::newNote, O::newSubfolder, O::setEmoji, O::togglePin}));
    EXPECT_EQ(NotebookRowMenu::options(s("Work"), true),
        (QList<O> {O::newNote, O::newSubfolder, O::setEmoji, O::togglePin, O::edit, O::remove, O::deleteFolder}));
    EXPECT_EQ(NotebookRowMenu::options(s("Other"), false),
        (QList<O> {O::newNote, O::newSubfolder, O::setEmoji, O::togglePin, O::deleteFolder}));
    EXPECT_FALSE(NotebookRowMenu::options(s("a/b/c/d/e/f/g/h"), false).contains(O::newSubfolder));
    EXPECT_EQ(NotebookRowMenu::label(O::setEmoji), s("Set emoji…"));
    EXPECT_EQ(NotebookRowMenu::symbol(O::togglePin, true), s("pin.slash"));
    for (const char* folder : {"inbox", "Work", "x/y"})
        EXPECT_TRUE(NotebookRowAffordance::offersNewNoteInFolder(s(folder), true, builtins)) << folder;
}
