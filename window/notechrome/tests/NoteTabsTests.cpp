#include "window/notechrome/NoteTabs.h"
#include "window/notechrome/NoteTabsMemory.h"

#include <gtest/gtest.h>

using namespace tollvane;
using K = NoteTabs::Kind;

namespace {

// A compact picture of a tab list: "L" list, "n:<id>" permanent note, "p:<id>" preview, "N" composer, "E" blank;
// the active tab is wrapped in brackets.
std::string picture(const NoteTabs& t)
{
    std::string out;
    for (qsizetype i = 0; i < t.tabs.size(); ++i) {
        const auto& tab = t.tabs[i];
        std::string s;
        switch (tab.kind) {
        case K::list: s = "L"; break;
        case K::note: s = (tab.isPreview ? "p:" : "n:") + tab.noteID->toStdString(); break;
        case K::newNote: s = "N"; break;
        case K::empty: s = "E"; break;
        case K::chat: s = "C"; break;
        }
        if (i == t.activeIndex)
            s = "[" + s + "]";
        out += (i ? " " : "") + s;
    }
    return out;
}

NoteTabs with(std::initializer_list<std::pair<K, const char*>> tabs, qint64 active)
{
    NoteTabs t;
    for (const auto& [kind, id] : tabs) {
        if (kind == K::list)
            continue;
        const bool preview = id && id[0] == '~';
        t.tabs.append(NoteTabs::Tab::make(kind, id ? std::optional<QString>(QString::fromUtf8(preview ? id + 1 : id))
                                                   : std::nullopt, preview));
    }
    t.activeIndex = active;
    return t;
}

} // namespace

TEST(NoteTabs, OperationsFollowTheirRules)
{
    const NoteTabs listOnly;
    const NoteTabs twoNotes = with({{K::list, nullptr}, {K::note, "a"}, {K::note, "b"}}, 1);
    const NoteTabs preview = with({{K::list, nullptr}, {K::note, "~a"}}, 1);
    const NoteTabs blank = with({{K::list, nullptr}, {K::empty, nullptr}}, 1);
    const NoteTabs composer = with({{K::list, nullptr}, {K::note, "a"}, {K::newNote, nullptr}}, 1);
    struct Case {
        const char* name;
        NoteTabs result;
        std::string expected;
    } cases[] = {
        {"openInNew appends", listOnly.openInNew("a"), "L [n:a]"},
        {"openInNew activates the showing tab", twoNotes.openInNew("b"), "L n:a [n:b]"},
        {"openInBackground keeps the active tab", twoNotes.openInBackground("c"), "L [n:a] n:b n:c"},
        {"openInBackground of a shown note changes nothing", twoNotes.openInBackground("b"), "L [n:a] n:b"},
        {"openReplacingActive from the list inserts a preview", listOnly.openReplacingActive("a"), "L [p:a]"},
        {"openReplacingActive replaces a preview", preview.openReplacingActive("b"), "L [p:b]"},
        {"openReplacingActive beside a permanent tab", twoNotes.openReplacingActive("c"), "L n:a [p:c] n:b"},
        {"openRespectingPromotion on a blank tab is permanent", blank.openRespectingPromotion("a"), "L [n:a]"},
        {"openRespectingPromotion keeps a preview", preview.openRespectingPromotion("b"), "L [p:b]"},
        {"openRespectingPromotion beside a permanent tab", twoNotes.openRespectingPromotion("c"), "L n:a [n:c] n:b"},
        {"inserting at 0 lands at 1", twoNotes.inserting("c", 0), "L [n:c] n:a n:b"},
        {"inserting beyond the end appends", twoNotes.inserting("c", 99), "L n:a n:b [n:c]"},
        {"promote clears the preview", preview.promote(1), "L [n:a]"},
        {"promote out of range", preview.promote(5), "L [p:a]"},
        {"closing the active last tab activates its left", twoNotes.moving(1, 2).closing(2), "L [n:b]"},
        {"closing left of the active shifts it", twoNotes.openInNew("b").closing(1), "L [n:b]"},
        {"closing the list tab does nothing", twoNotes.closing(0), "L [n:a] n:b"},
        {"closingOthers keeping the list", twoNotes.closingOthers(0), "[L]"},
        {"closingOthers keeping a note", twoNotes.closingOthers(2), "L [n:b]"},
        {"moving to 0 does nothing", twoNotes.moving(2, 0), "L [n:a] n:b"},
        {"moving the list tab does nothing", twoNotes.moving(0, 2), "L [n:a] n:b"},
        {"moving keeps the active tab", twoNotes.moving(1, 2), "L n:b [n:a]"},
        {"openingNewTab", twoNotes.openingNewTab(), "L n:a n:b [E]"},
        {"composer from the list", listOnly.openingNewNotePage(), "L [N]"},
        {"composer replaces a blank tab", blank.openingNewNotePage(), "L [N]"},
        {"composer from a note appends", twoNotes.openingNewNotePage(), "L n:a n:b [N]"},
        {"composer already open is activated", composer.openingNewNotePage(), "L n:a [N]"},
        {"resolving to a shown note removes the composer", composer.resolvingNewNotePage("a"), "L [n:a]"},
        {"resolving turns the composer into the note", composer.resolvingNewNotePage("z"), "L n:a [n:z]"},
        {"resolving without a composer", twoNotes.resolvingNewNotePage("z"), "L n:a [n:z] n:b"},
        {"closingNewNotePage", composer.closingNewNotePage(), "L [n:a]"},
        {"key 1 is the list", twoNotes.activatingKeyNumber(1), "[L] n:a n:b"},
        {"key 8 past the end is the last", twoNotes.activatingKeyNumber(8), "L n:a [n:b]"},
        {"key 9 is the last", twoNotes.openingNewTab().activatingKeyNumber(9), "L n:a n:b [E]"},
        {"key 0 does nothing", twoNotes.activatingKeyNumber(0), "L [n:a] n:b"},
        {"next tab", twoNotes.cycling(1), "L n:a [n:b]"},
        {"next after the last is the list", twoNotes.cycling(1).cycling(1), "[L] n:a n:b"},
        {"previous before the list is the last", twoNotes.activatingKeyNumber(1).cycling(-1), "L n:a [n:b]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(picture(c.result), c.expected) << c.name;
}

TEST(NoteTabs, ReplacingKeepsTheTabAndPushesHistory)
{
    const NoteTabs a = NoteTabs().openReplacingActive("a");
    const NoteTabs b = a.openReplacingActive("b");
    EXPECT_EQ(a.tabs[1].id, b.tabs[1].id);
    EXPECT_EQ(b.tabs[1].back, QStringList{"a"});
    EXPECT_EQ(b.openReplacingActive("b"), b);
}

TEST(NoteTabs, ComposedAndDecomposedPathsAreOneNote)
{
    const QString composed = QStringLiteral("/v/Caf\u00e9.md");
    const QString decomposed = QStringLiteral("/v/Cafe\u0301.md");
    const NoteTabs t = NoteTabs().openInNew(composed).openInNew(decomposed);
    EXPECT_EQ(t.tabs.size(), 2);
}

TEST(NoteTabs, ForgettingADeletedNote)
{
    NoteTabs t = NoteTabs().openReplacingActive("a").openReplacingActive("b").openInBackground("c");
    t.tabs[2].forward = {"b"};
    const NoteTabs stepped = t.forgettingDeletedNote("b", QString("a"));
    EXPECT_EQ(stepped.tabs[1].noteID, QString("a"));
    EXPECT_TRUE(stepped.tabs[1].back.isEmpty());
    EXPECT_TRUE(stepped.tabs[1].isPreview);
    EXPECT_EQ(stepped.tabs[1].id, t.tabs[1].id);
    EXPECT_TRUE(stepped.tabs[2].forward.isEmpty());

    const NoteTabs gone = t.forgettingDeletedNote("b", std::nullopt);
    EXPECT_EQ(gone.tabs[1].kind, K::empty);
    EXPECT_EQ(gone.tabs[1].back, QStringList{"a"});
    EXPECT_NE(gone.tabs[1].id, t.tabs[1].id);
    EXPECT_EQ(gone.activeIndex, 1);
}

TEST(NoteTabs, RenamingANoteMovesItsTabs)
{
    const NoteTabs twoNotes = with({{K::list, nullptr}, {K::note, "a"}, {K::note, "b"}}, 1);
    const NoteTabs preview = with({{K::list, nullptr}, {K::note, "x"}, {K::note, "~a"}}, 2);
    const NoteTabs onList = with({{K::list, nullptr}, {K::note, "a"}}, 0);
    struct Case {
        const char* name;
        NoteTabs result;
        std::string expected;
    } cases[] = {
        {"the active tab follows", twoNotes.renamingNote("a", "z"), "L [n:z] n:b"},
        {"a background tab follows", twoNotes.renamingNote("b", "z"), "L [n:a] n:z"},
        {"the preview flag is kept", preview.renamingNote("a", "z"), "L n:x [p:z]"},
        {"the list stays in front", onList.renamingNote("a", "z"), "[L] n:z"},
        {"an unshown note changes nothing", twoNotes.renamingNote("q", "z"), "L [n:a] n:b"},
        {"onto a shown note: the active tab merges into it", twoNotes.renamingNote("a", "b"), "L [n:b]"},
        {"onto the active note: the other tab closes", twoNotes.renamingNote("b", "a"), "L [n:a]"},
        {"the same path changes nothing", twoNotes.renamingNote("a", "a"), "L [n:a] n:b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(picture(c.result), c.expected) << c.name;
}

TEST(NoteTabs, RenamingAFolderMovesTheTabsAndHistoryBelowIt)
{
    NoteTabs t = with({{K::list, nullptr}, {K::note, "/v/A/x.md"}, {K::note, "/v/A/B/y.md"}, {K::note, "/v/AB/z.md"}}, 2);
    t.tabs[3].back = {"/v/A/x.md", "/v/Ax.md"};
    const NoteTabs moved = t.renamingFolder("/v/A", "/v/C/A");
    EXPECT_EQ(picture(moved), "L n:/v/C/A/x.md [n:/v/C/A/B/y.md] n:/v/AB/z.md");
    // Only whole folder names match: "AB" and "Ax.md" are not below "A".
    EXPECT_EQ(moved.tabs[3].back, (QStringList{"/v/C/A/x.md", "/v/Ax.md"}));
    EXPECT_EQ(moved.tabs[2].id, t.tabs[2].id);
    EXPECT_EQ(picture(t.renamingFolder("/v/Q", "/v/R")), picture(t));
    EXPECT_EQ(picture(t.renamingFolder("/v/A", "/v/A")), picture(t));
}

TEST(NoteTabs, RenamingANoteRewritesHistory)
{
    // Tab 1 went c -> a -> b and then back to a; tab 2 came from a.
    NoteTabs t = with({{K::list, nullptr}, {K::note, "a"}, {K::note, "d"}}, 1);
    t.tabs[1].back = {"c", "a"};
    t.tabs[1].forward = {"b"};
    t.tabs[2].back = {"a"};
    t.tabs[1].noteID = QString("b");

    const NoteTabs moved = t.renamingNote("a", "z");
    EXPECT_EQ(moved.tabs[1].id, t.tabs[1].id);
    EXPECT_EQ(moved.tabs[1].back, (QStringList{"c", "z"}));
    EXPECT_EQ(moved.tabs[1].forward, QStringList{"b"});
    EXPECT_EQ(moved.tabs[2].back, QStringList{"z"});

    // The tab now showing the note keeps no step back to itself.
    const NoteTabs ontoShown = t.renamingNote("a", "d");
    EXPECT_TRUE(ontoShown.tabs[2].back.isEmpty());
    EXPECT_EQ(ontoShown.tabs[1].back, (QStringList{"c", "d"}));
}

// A note deleted outside the window left its tab behind as "Untitled", pointing at nothing.
TEST(NoteTabs, TabsOfNotesGoneFromTheVaultClose)
{
    const auto exists = [](const QString& id) { return id != "b"; };
    NoteTabs threeNotes = with({{K::list, nullptr}, {K::note, "a"}, {K::note, "b"}, {K::note, "c"}}, 3);
    threeNotes.tabs[1].back = QStringList {"b", "c"};
    const NoteTabs after = threeNotes.closingMissingNotes(exists);
    EXPECT_EQ(picture(after), "L n:a [n:c]");
    EXPECT_EQ(after.tabs[1].back, QStringList {"c"});
    EXPECT_EQ(picture(with({{K::list, nullptr}, {K::note, "b"}}, 1).closingMissingNotes(exists)), "[L]");
    EXPECT_EQ(
        picture(with({{K::list, nullptr}, {K::note, "a"}, {K::note, "b"}}, 1).closingMissingNotes(exists)), "L [n:a]");
}

TEST(NoteTabsMemory, OpenTabsComeBackWithoutNotesThatAreGone)
{
    NoteTabs tabs = with({{K::list, nullptr}, {K::note, "a"}, {K::note, "~b"}, {K::note, "c"}}, 3);
    tabs = tabs.openingNewTab().activatingKeyNumber(4); // a blank tab is not kept; the front is "c"
    const QByteArray kept = NoteTabsMemory::encode(tabs);
    const auto all = [](const QString&) { return true; };
    EXPECT_EQ(picture(NoteTabsMemory::decode(kept, all)), "L n:a n:b [n:c]");
    EXPECT_EQ(picture(NoteTabsMemory::decode(kept, [](const QString& id) { return id != "c"; })), "[L] n:a n:b");
    EXPECT_EQ(picture(NoteTabsMemory::decode("not json", all)), "[L]");
    EXPECT_EQ(
        picture(NoteTabsMemory::decode(NoteTabsMemory::encode(with({{K::list, nullptr}, {K::note, "a"}}, 0)), all)),
        "[L] n:a");
}
