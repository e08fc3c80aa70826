#include "tasks/ActionItemCreateModel.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

// A write the test answers by hand, in any order.
struct HeldWrites {
    QList<QStringList> lines;
    QList<std::function<void(bool)>> answers;
    ActionItemCreateModel::Write write()
    {
        return [this](const QStringList& l, std::function<void(bool)> done) {
            lines << l;
            answers << std::move(done);
        };
    }
};

ActionItemDraft draftTitled(const char* title)
{
    ActionItemDraft d;
    d.title = QString::fromUtf8(title);
    return d;
}

} // namespace

TEST(ActionItemCreateModel, ASubmittedItemIsAddingUntilTheVaultHoldsEnoughEqualLines)
{
    HeldWrites writes;
    ActionItemCreateModel model(writes.write(), [] {});
    model.openDialog();
    ASSERT_TRUE(model.dialog());
    EXPECT_TRUE(model.presence().isOpen());
    const int session = model.dialog()->id;

    EXPECT_FALSE(model.submit({})) << "an empty title is not submitted";
    EXPECT_TRUE(model.dialog());

    model.setDraft(draftTitled("Call Bob"));
    ASSERT_TRUE(model.submit({}));
    EXPECT_FALSE(model.dialog());
    EXPECT_FALSE(model.presence().isOpen());
    EXPECT_EQ(model.draft(), ActionItemDraft {});
    model.openDialog();
    EXPECT_GT(model.dialog()->id, session) << "a new session per opening";
    model.setDraft(draftTitled("Call Bob"));
    ASSERT_TRUE(model.submit({}));
    ASSERT_EQ(writes.lines.size(), 2);
    EXPECT_EQ(writes.lines[0], QStringList {"- [ ] Call Bob @me"});
    ASSERT_EQ(model.pending().size(), 2);
    EXPECT_EQ(model.pending()[0].needed, 1);
    EXPECT_EQ(model.pending()[1].needed, 2);
    writes.answers[0](true);
    writes.answers[1](true);
    EXPECT_EQ(model.pending().size(), 2) << "a written line waits for the scan";

    int changes = 0;
    QObject::connect(&model, &ActionItemCreateModel::changed, [&] { ++changes; });
    model.reconcile({});
    EXPECT_EQ(changes, 0) << "nothing landed, nothing published";
    model.reconcile({{"- [ ] Call Bob @me", 1}});
    ASSERT_EQ(model.pending().size(), 1);
    EXPECT_EQ(model.pending()[0].needed, 2);
    model.reconcile({{"- [ ] Call Bob @me", 2}});
    EXPECT_TRUE(model.pending().isEmpty());

    model.setDraft(draftTitled("Old line ⏫"));
    model.submit({{"- [ ] Old line @me", 3}}); // the sign typed in the title is no priority
    EXPECT_EQ(model.pending().last().needed, 4);
    EXPECT_EQ(model.pending().last().title, "Old line");
}

TEST(ActionItemCreateModel, AFailedWriteNeverLosesTheDraft)
{
    HeldWrites writes;
    int failures = 0;
    ActionItemCreateModel model(writes.write(), [&] { ++failures; });

    // The dialog closed and empty: the draft goes back into it with the notice.
    model.setDraft(draftTitled("First"));
    model.submit({});
    writes.answers.takeFirst()(false);
    EXPECT_EQ(failures, 1);
    EXPECT_TRUE(model.pending().isEmpty());
    EXPECT_EQ(model.draft().title, "First");
    EXPECT_FALSE(model.dialog()) << "the dialog is not opened by a failure";
    EXPECT_EQ(model.problemText(), QString("Could not add the item. Your draft is kept."));
    model.openDraft();
    EXPECT_TRUE(model.dialog());
    EXPECT_FALSE(model.problemText());

    // New work in the dialog: the failed draft is kept aside, and restoring it does not replace the work.
    model.submit({});
    model.openDialog();
    model.setDraft(draftTitled("Second"));
    writes.answers.takeFirst()(false);
    EXPECT_EQ(model.draft().title, "Second");
    ASSERT_EQ(model.kept().size(), 1);
    const int kept = model.kept()[0].id;
    model.setDialog(std::nullopt);
    model.restore(kept);
    EXPECT_TRUE(model.dialog());
    EXPECT_EQ(model.draft().title, "Second");
    EXPECT_EQ(model.kept().size(), 1);

    model.setDialog(std::nullopt);
    model.restore(kept + 100);
    EXPECT_FALSE(model.dialog()) << "an unknown entry opens nothing";
    model.setDraft({});
    model.restore(kept);
    EXPECT_EQ(model.draft().title, "First");
    EXPECT_TRUE(model.kept().isEmpty());

    ActionItem quick;
    quick.text = "From the field";
    model.openDialog(quick);
    EXPECT_EQ(model.draft().title, "From the field") << "a quick add replaces the draft";
    EXPECT_EQ(model.draft().assignee, "");
}
