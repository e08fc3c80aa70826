#include "platform/datadetect/DateDetector.h"
#include "vault/VaultTaskFold.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::VaultLibrary;

namespace {

QString utf8(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

FoldedTasks fold(const QString& body, bool keepsDone, const DateDetector* detector = nullptr,
    const QDateTime& now = QDateTime::currentDateTime())
{
    return foldTasks(body, utf8("Note"), utf8("meetings"), utf8("/v/meetings/Note.md"), keepsDone, detector, now);
}

} // namespace

TEST(VaultTaskFold, FoldsCheckboxLinesWithIdsOrdinalsAndFields)
{
    const QString body = utf8("intro\n"
                              "- [ ] Call Ann #a #b ⏫ 📅 2026-04-02 @ann\n"
                              "- [x] Shipped ✅ 2026-03-01\n"
                              "- [ ]no space after the box\n"
                              "- [-] Dropped idea ❌ 2026-03-02\n"
                              "  - [X] Indented done\n"
                              "- [ ] Second open");
    const FoldedTasks all = fold(body, true);
    ASSERT_EQ(all.open.size(), 2);
    ASSERT_EQ(all.done.size(), 3);

    const SourcedTask& call = all.open[0];
    EXPECT_EQ(call.id, utf8("/v/meetings/Note.md#1"));
    EXPECT_EQ(call.text, utf8("Call Ann #a #b"));
    EXPECT_EQ(call.priority, TaskPriority::high);
    EXPECT_EQ(call.owner, utf8("ann"));
    EXPECT_EQ(call.checkboxOrdinal, 0);
    EXPECT_EQ(call.due, QDateTime(QDate(2026, 4, 2), QTime(0, 0), Qt::LocalTime));
    EXPECT_EQ(call.rawLine, body.split(u'\n')[1]);
    EXPECT_EQ(call.sourceTitle, utf8("Note"));
    EXPECT_EQ(call.sourceFolder, utf8("meetings"));
    EXPECT_FALSE(call.cancelled);

    // The line without a space after the box counts for the ordinals but gives no task.
    EXPECT_EQ(all.open[1].checkboxOrdinal, 4);
    EXPECT_EQ(all.open[1].id, utf8("/v/meetings/Note.md#6"));

    EXPECT_EQ(all.done[0].doneOn, utf8("2026-03-01"));
    EXPECT_EQ(all.done[0].checkboxOrdinal, 1);
    const SourcedTask& dropped = all.done[1];
    EXPECT_TRUE(dropped.cancelled);
    EXPECT_EQ(dropped.checkboxOrdinal, -1);
    EXPECT_EQ(dropped.doneOn, std::nullopt);
    EXPECT_EQ(dropped.text, utf8("Dropped idea"));
    EXPECT_EQ(dropped.rawLine, utf8("- [-] Dropped idea ❌ 2026-03-02"));
    EXPECT_EQ(all.done[2].checkboxOrdinal, 3);

    // stamps typed through an emoji picker
    EXPECT_EQ(fold(utf8("- [-] Dropped idea ❌\uFE0F 2026-03-02"), true).done.value(0).text, utf8("Dropped idea"));

    const FoldedTasks openOnly = fold(body, false);
    EXPECT_EQ(openOnly.open, all.open);
    EXPECT_TRUE(openOnly.done.isEmpty());
}

TEST(VaultTaskFold, CodeFencesHideTheirLinesAndAnUnclosedFenceHidesTheRest)
{
    const QString body = utf8("- [ ] before\n```\n- [ ] in code\n```\n- [ ] after\n```python\n- [ ] never");
    const FoldedTasks f = fold(body, true);
    ASSERT_EQ(f.open.size(), 2);
    EXPECT_EQ(f.open[1].text, utf8("after"));
    EXPECT_EQ(f.open[1].checkboxOrdinal, 1);
    EXPECT_EQ(checkboxLineIndices(body.split(u'\n')), QList<qsizetype>({0, 4}));
}

TEST(VaultTaskFold, DueDatesFromPhrasesOnlyWithADetector)
{
    const QDateTime now(QDate(2026, 3, 11), QTime(9, 0), QTimeZone("Europe/Berlin"));
    const QString body = utf8("- [ ] call Bob tomorrow\n- [ ] plain");
    const FoldedTasks withDetector = fold(body, false, sharedDateDetector(), now);
    EXPECT_EQ(withDetector.open[0].due, QDateTime(QDate(2026, 3, 12), QTime(12, 0), now.timeZone()));
    EXPECT_EQ(withDetector.open[1].due, std::nullopt);
    EXPECT_EQ(fold(body, false, nullptr, now).open[0].due, std::nullopt);
    // A due field that is no real day falls back to the phrase.
    const FoldedTasks bad = fold(utf8("- [ ] pay rent Friday 📅 2026-02-30"), false, sharedDateDetector(), now);
    EXPECT_EQ(bad.open[0].due, QDateTime(QDate(2026, 3, 13), QTime(12, 0), now.timeZone()));
}

TEST(VaultTaskFold, CarriageReturnLinesKeepTagsAndStamps)
{
    const QString body = utf8("- [ ] Call Ann #a #b\r\n- [x] Done ✅ 2026-03-01\r\n- [ ] Last");
    const FoldedTasks f = fold(body, true);
    ASSERT_EQ(f.open.size(), 2);
    EXPECT_EQ(f.open[0].text, utf8("Call Ann #a #b"));
    EXPECT_EQ(f.open[0].rawLine, utf8("- [ ] Call Ann #a #b\r"));
    EXPECT_EQ(f.done[0].doneOn, utf8("2026-03-01"));

    const QString raw = utf8("---\r\ntitle: T\r\n---\r\n- [ ] Call @ann\r\n");
    EXPECT_EQ(togglingCheckbox(raw, 0, utf8("2026-03-05")),
        utf8("---\r\ntitle: T\r\n---\r\n- [x] Call ✅ 2026-03-05 @ann\r\n"));
    EXPECT_EQ(resolveCheckboxOrdinal(raw, f.open[0].rawLine, 0), std::nullopt);
    EXPECT_EQ(resolveCheckboxOrdinal(raw, utf8("- [ ] Call @ann\r"), 3), 0);
}

TEST(VaultTaskFold, TextAtTheEndOfItsLineSharesTheLineAndStaysApartFromItOnEdits)
{
    const QString body
        = utf8("- [ ] Call Ann #a #b\n- [ ] Spaced  out\n- [ ] Pay   \n- [ ] Crlf\r\n- [ ] Call Ann #a #b");
    const FoldedTasks f = fold(body, true);
    ASSERT_EQ(f.open.size(), 5);
    const struct {
        const char* text;
        bool shared; // the text is the end of the line's buffer
    } cases[] = {{"Call Ann #a #b", true}, {"Spaced out", false}, {"Pay", false}, {"Crlf", false},
        {"Call Ann #a #b", true}};
    for (qsizetype i = 0; i < f.open.size(); ++i) {
        const SourcedTask& t = f.open[i];
        EXPECT_EQ(t.text, utf8(cases[i].text)) << i;
        EXPECT_EQ(t.rawLine, body.split(u'\n')[i]) << i;
        EXPECT_EQ(t.text.utf16()[t.text.size()], 0) << i;
        const bool inLine = t.text.constData() >= t.rawLine.constData()
            && t.text.constData() < t.rawLine.constData() + t.rawLine.size();
        EXPECT_EQ(inLine, cases[i].shared) << i;
    }

    SourcedTask edited = f.open[0];
    edited.text.replace(0, 4, utf8("Ring"));
    edited.text.append(u'!');
    EXPECT_EQ(edited.text, utf8("Ring Ann #a #b!"));
    EXPECT_EQ(edited.rawLine, utf8("- [ ] Call Ann #a #b"));
    EXPECT_EQ(f.open[0].text, utf8("Call Ann #a #b"));
    edited = f.open[4];
    edited.rawLine[6] = u'F';
    edited.rawLine.clear();
    EXPECT_EQ(edited.text, utf8("Call Ann #a #b"));
    EXPECT_EQ(f.open[4].rawLine, utf8("- [ ] Call Ann #a #b"));
}

TEST(VaultTaskFold, TogglesAndRewritesByOrdinal)
{
    const QString raw = utf8("- [ ] one\ntext\n- [x] two with - [ ] inside\n");
    EXPECT_EQ(togglingCheckbox(raw, 1), utf8("- [ ] one\ntext\n- [ ] two with - [ ] inside\n"));
    EXPECT_EQ(togglingCheckbox(raw, 0), utf8("- [x] one\ntext\n- [x] two with - [ ] inside\n"));
    EXPECT_EQ(togglingCheckbox(raw, 2), std::nullopt);
    EXPECT_EQ(togglingCheckbox(raw, -1), std::nullopt);
    EXPECT_EQ(togglingCheckbox(utf8("  - [X] Done ✅ 2026-01-02 @me"), 0, utf8("2026-03-05")), utf8("  - [ ] Done @me"));
    EXPECT_EQ(rewritingCheckbox(raw, 1, [](const QString& line) { return line.toUpper(); }),
        utf8("- [ ] one\ntext\n- [X] TWO WITH - [ ] INSIDE\n"));
    EXPECT_EQ(rewritingCheckbox(raw, 5, [](const QString& line) { return line; }), std::nullopt);
}

TEST(VaultTaskFold, StampsAndUnstamps)
{
    struct Case {
        const char* line;
        const char* day;
        const char* stamped;
    };
    const Case cases[] = {
        {"- [x] Ship", "2026-03-05", "- [x] Ship ✅ 2026-03-05"},
        {"- [x] Ship  \t", "2026-03-05", "- [x] Ship ✅ 2026-03-05"},
        {"- [x] Ship @ann", "2026-03-05", "- [x] Ship ✅ 2026-03-05 @ann"},
        {"- [x] Ship (owner unclear)", "2026-03-05", "- [x] Ship ✅ 2026-03-05 (owner unclear)"},
        {"- [x] Ship", "5 March", "- [x] Ship"},
        {"- [x] Ship ✅ 2026-01-01", "2026-03-05", "- [x] Ship ✅ 2026-01-01"},
        {"- [x] Ship ✅\uFE0F 2026-01-01", "2026-03-05", "- [x] Ship ✅\uFE0F 2026-01-01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(stampedDone(utf8(c.line), utf8(c.day)), utf8(c.stamped));
    }
    EXPECT_EQ(unstampedDone(utf8("- [x] Ship ✅ 2026-03-05 @ann")), utf8("- [x] Ship @ann"));
    EXPECT_EQ(unstampedDone(utf8("✅ 2026-03-05 first")), utf8(" first"));
    EXPECT_EQ(unstampedDone(utf8("- [x] Ship ✅\uFE0F 2026-03-05 @ann")), utf8("- [x] Ship @ann"));
    EXPECT_EQ(unstampedDone(utf8("- [x] Ship")), utf8("- [x] Ship"));
}

TEST(VaultTaskFold, RefindsALineByOrdinalOrByItsOnlyCopy)
{
    const QString raw = utf8("- [ ] a\n- [ ] b\n- [ ] a\n- [ ] c");
    EXPECT_EQ(resolveCheckboxOrdinal(raw, utf8("- [ ] a"), 2), 2);
    EXPECT_EQ(resolveCheckboxOrdinal(raw, utf8("- [ ] a"), 1), std::nullopt); // two copies, neither at ordinal 1
    EXPECT_EQ(resolveCheckboxOrdinal(raw, utf8("- [ ] c"), 0), 3);
    EXPECT_EQ(resolveCheckboxOrdinal(raw, utf8("- [ ] z"), 0), std::nullopt);
}

// The batch toggle against the same toggles made one after another, each resolved against the text so far.
TEST(VaultTaskFold, ABatchOfTogglesEqualsTheTogglesOneByOne)
{
    const QString raw = utf8(
        "---\ntitle: T\n---\n- [ ] a\n- [ ] a\n```\n- [ ] b\n```\n- [ ] b\r\n- [x] c \u2705 2026-01-01\n- [ ] d");
    struct Case {
        const char* name;
        QList<CheckboxRequest> requests;
    } cases[] = {
        {"at their ordinals", {{utf8("- [ ] a"), 0}, {utf8("- [ ] a"), 1}, {utf8("- [ ] d"), 4}}},
        {"moved, found by their only copy", {{utf8("- [ ] d"), 0}, {utf8("- [ ] b\r"), 7}}},
        {"two copies and a stale ordinal", {{utf8("- [ ] a"), 3}}},
        {"a line ticked earlier in the batch is not found again", {{utf8("- [ ] d"), 4}, {utf8("- [ ] d"), 4}}},
        {"a copy left unique by an earlier toggle", {{utf8("- [ ] a"), 0}, {utf8("- [ ] a"), 9}}},
        {"unticking a done line", {{utf8("- [x] c \u2705 2026-01-01"), 3}}},
        {"gone, and out of range", {{utf8("- [ ] z"), 0}, {utf8("- [ ] a"), -1}}},
        {"nothing asked", {}},
    };
    for (const Case& c : cases) {
        QString oneByOne = raw;
        QList<bool> found;
        for (const CheckboxRequest& r : c.requests) {
            const auto ordinal = resolveCheckboxOrdinal(oneByOne, r.expectedLine, r.scanOrdinal);
            found.append(ordinal.has_value());
            if (ordinal)
                oneByOne = *togglingCheckbox(oneByOne, *ordinal, utf8("2026-03-11"));
        }
        const auto batch = togglingCheckboxes(raw, c.requests, utf8("2026-03-11"));
        EXPECT_EQ(batch.first, oneByOne) << c.name;
        EXPECT_EQ(batch.second, found) << c.name;
    }
}

TEST(VaultTaskFold, SettlingTasksStayVisibleOnce)
{
    SourcedTask a, b, c;
    a.id = utf8("p#1");
    b.id = utf8("p#2");
    c.id = utf8("p#3");
    EXPECT_EQ(visibleOpenTasks({a, b}, {b, c}), QList<SourcedTask>({a, b, c}));
    EXPECT_EQ(visibleOpenTasks({}, {c}), QList<SourcedTask>({c}));
}
