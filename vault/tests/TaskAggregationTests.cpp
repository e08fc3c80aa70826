#include "testing/QtPrinters.h"
#include "vault/ActionItemsAggregation.h"
#include "vault/VaultTaskFold.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::VaultLibrary;

namespace {

SourcedTask planned(const QString& path, int ordinal, const QString& line)
{
    SourcedTask t;
    t.id = path + "#" + QString::number(ordinal);
    t.sourcePath = path;
    t.checkboxOrdinal = ordinal;
    t.rawLine = line;
    return t;
}

VaultDoc note(const QString& folder, const QString& name, const QString& body)
{
    VaultDoc d;
    d.folder = folder;
    d.title = name;
    d.path = "/v/" + (folder.isEmpty() ? QString() : folder + "/") + name + ".md";
    d.setBodyText(body);
    return d;
}

QStringList texts(const QList<SourcedTask>& tasks)
{
    QStringList out;
    for (const SourcedTask& t : tasks)
        out << t.text;
    return out;
}

} // namespace

TEST(BulkCheckboxPlan, OneWritePerNoteByPathWithItsLinesByOrdinal)
{
    const SourcedTask c1 = planned("/v/c.md", 1, "- [ ] c1");
    const SourcedTask a2 = planned("/v/a.md", 2, "- [ ] a2");
    const SourcedTask a0 = planned("/v/a.md", 0, "- [ ] a0");
    const SourcedTask b0 = planned("/v/b.md", 0, "- [ ] b0");
    const BulkCheckboxPlan plan = BulkCheckboxPlan::make({c1, a2, b0, a0, c1});
    ASSERT_EQ(plan.files.size(), 3);
    EXPECT_EQ(plan.files[0].sourcePath, "/v/a.md");
    EXPECT_EQ(plan.files[0].lines,
        (QList<BulkCheckboxPlan::Line> {{a0.id, 0, "- [ ] a0"}, {a2.id, 2, "- [ ] a2"}}));
    EXPECT_EQ(plan.files[1].sourcePath, "/v/b.md");
    EXPECT_EQ(plan.files[2].lines.size(), 1) << "a task selected twice is planned once";
}

TEST(BulkCheckboxPlan, TicksOnlyTheLinesThatStillStandOpen)
{
    const QString path = "/v/n.md";
    const struct {
        const char* what;
        QList<SourcedTask> tasks;
        const char* raw;
        std::optional<QString> day;
        const char* after; // "" when nothing flips
        QStringList flipped;
    } cases[] = {
        {"two tasks, stamped before the owner", {planned(path, 1, "- [ ] one @ann"), planned(path, 2, "- [ ] two")},
            "- [ ] zero\n- [ ] one @ann\n- [ ] two\n", "2026-01-02",
            "- [ ] zero\n- [x] one ✅ 2026-01-02 @ann\n- [x] two ✅ 2026-01-02\n", {path + "#1", path + "#2"}},
        {"moved by an edit above, still once", {planned(path, 0, "- [ ] task")}, "- [ ] new\n- [ ] task\n",
            std::nullopt, "- [ ] new\n- [x] task\n", {path + "#0"}},
        {"ticked meanwhile", {planned(path, 0, "- [ ] task")}, "- [x] task\n", "2026-01-02", "", {}},
        {"edited meanwhile", {planned(path, 0, "- [ ] task")}, "- [ ] task, edited\n", "2026-01-02", "", {}},
        {"twice and neither at its ordinal", {planned(path, 0, "- [ ] task")}, "x\n- [ ] a\n- [ ] task\n- [ ] task\n",
            "2026-01-02", "", {}},
        {"indented with CRLF ends", {planned(path, 1, "  - [ ] sub\r")}, "- [ ] top\r\n  - [ ] sub\r\n", "2026-01-02",
            "- [ ] top\r\n  - [x] sub ✅ 2026-01-02\r\n", {path + "#1"}},
        {"one flips, one no longer there",
            {planned(path, 0, "- [ ] gone"), planned(path, 1, "- [ ] kept")}, "- [ ] other\n- [ ] kept",
            std::nullopt, "- [ ] other\n- [x] kept", {path + "#1"}},
    };
    for (const auto& c : cases) {
        const BulkCheckboxPlan plan = BulkCheckboxPlan::make(c.tasks);
        ASSERT_EQ(plan.files.size(), 1) << c.what;
        const auto applied = BulkCheckboxPlan::apply(plan.files[0], QString::fromUtf8(c.raw), c.day);
        if (!*c.after) {
            EXPECT_FALSE(applied) << c.what;
            continue;
        }
        ASSERT_TRUE(applied) << c.what;
        EXPECT_EQ(applied->text, QString::fromUtf8(c.after)) << c.what;
        EXPECT_EQ(applied->flipped, c.flipped) << c.what;
    }
}

// Ticking every task of a long note is one pass over it: one resolve and one rewrite per task took minutes here.
TEST(BulkCheckboxPlan, TickingAllTasksOfALongNoteIsOnePass)
{
    constexpr int count = 20000;
    QString raw;
    BulkCheckboxPlan::FileWrite write {QStringLiteral("/v/long.md"), {}};
    for (int i = 0; i < count; ++i) {
        const QString line = QStringLiteral("- [ ] task %1").arg(i);
        raw += line + QLatin1Char('\n');
        // Every tenth ordinal is stale, as after an edit above it: those are found by their only copy.
        write.lines.append({QString::number(i), i % 10 == 0 ? i + 1 : i, line});
    }
    QElapsedTimer timer;
    timer.start();
    const auto applied = BulkCheckboxPlan::apply(write, raw, QStringLiteral("2026-01-02"));
    EXPECT_LT(timer.elapsed(), 10000);
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->flipped.size(), count);
    EXPECT_EQ(applied->text.count(QStringLiteral("- [x] task ")), count);
    EXPECT_EQ(applied->text.count(QStringLiteral(" \u2705 2026-01-02\n")), count);
}

TEST(ActionItemsAggregationCache, FoldsListedNotesOnceAndStripesAgreeWithOneStripe)
{
    const VaultDocs docs {note("Meetings/2024", "standup", "- [ ] a\n- [x] done ✅ 2025-01-01"),
        note("manual", "Manual action items", "- [ ] b"), note("manual/old", "old", "- [ ] no"),
        note("Manual", "cap", "- [ ] no"), note("meetings-archive", "arch", "- [ ] no"), note("", "root", "- [ ] no"),
        note("meetings", "retro", "- [ ] c")};
    const qint64 before = ActionItemsAggregationCache::foldCount();
    const FoldedTasks first = ActionItemsAggregationCache::resolveAll(docs);
    EXPECT_EQ(texts(first.open), (QStringList {"a", "b", "c"}));
    EXPECT_EQ(texts(first.done), QStringList {"done"});
    EXPECT_EQ(ActionItemsAggregationCache::foldCount(), before + 1);
    EXPECT_EQ(ActionItemsAggregationCache::resolveAll(docs).open, first.open);
    EXPECT_EQ(ActionItemsAggregationCache::foldCount(), before + 1) << "unchanged notes are not folded again";

    VaultDocs reordered = docs;
    reordered.move(0, docs.size() - 1);
    EXPECT_EQ(texts(ActionItemsAggregationCache::resolveAll(reordered).open), (QStringList {"b", "c", "a"}));
    EXPECT_EQ(ActionItemsAggregationCache::foldCount(), before + 2);
    EXPECT_TRUE(ActionItemsAggregationCache::resolveAll({}).open.isEmpty());

    VaultDocs many;
    for (int i = 0; i < 100; ++i)
        many << note("meetings", QString::number(i), QStringLiteral("- [ ] task %1 tomorrow\n- [ ] plain %1").arg(i));
    const FoldedTasks serial = ActionItemsAggregationCache::fold(many, 1);
    const FoldedTasks striped = ActionItemsAggregationCache::fold(many, 8);
    ASSERT_EQ(striped.open.size(), 200);
    EXPECT_EQ(striped.open, serial.open) << "each stripe's own detector finds the same dates, in note order";
    EXPECT_TRUE(striped.open[0].due);
    EXPECT_EQ(ActionItemsAggregationCache::stripesFor(1), 1);
    EXPECT_LE(ActionItemsAggregationCache::stripesFor(100), 8);
}
