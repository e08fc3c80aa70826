#include "design/Brand.h"
#include "meetings/scratch/views/MeetingTemplateEditorSheet.h"
#include "meetings/templates/MeetingTemplateStore.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "testing/TestEnv.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace tollvane;
using vaultcrypto::VaultLockState;

namespace {

MeetingTemplate standup()
{
    MeetingTemplate t;
    t.id = "custom-standup";
    t.name = "Team standup";
    t.sections = {{"Yesterday", "What got done?"}, {"Today", ""}, {"Blockers", "Anything in the way?"}};
    return t;
}

// A sheet over a real vault's "Templates" folder, shown, counting its saves.
struct SheetRig {
    QTemporaryDir vault;
    int saves = 0;
    int saved = 0;
    std::unique_ptr<MeetingTemplateEditorSheet> sheet;

    explicit SheetRig(std::optional<MeetingTemplate> editing = std::nullopt, bool withVault = true)
    {
        const auto onSave = MeetingTemplateEditorSheet::storeSave(
            withVault ? std::optional<QString>(vault.path()) : std::nullopt, editing);
        sheet = std::make_unique<MeetingTemplateEditorSheet>(
            editing,
            [this, onSave](const QString& name, const QList<MeetingTemplate::Section>& sections) {
                ++saves;
                return onSave(name, sections);
            },
            [this] { ++saved; }, ColorScheme::light);
        sheet->show();
    }
    // For the eye, when TOLLVANE_SCREENSHOTS names a folder.
    static void shot(QWidget* sheet, const QString& name)
    {
        const QString folder = qEnvironmentVariable("TOLLVANE_SCREENSHOTS");
        if (!folder.isEmpty())
            sheet->grab().save(folder + "/template-sheet-" + name + ".png");
    }
    QList<MeetingTemplate> stored() const
    {
        return MeetingTemplateStore::onDisk(MeetingTemplateStore::folder(vault.path()), VaultLockState::plaintext())
            .load();
    }
};

} // namespace

TEST(MeetingTemplateEditorSheet, OpensEmptyForANewTemplateAndFilledForAnExistingOne)
{
    SheetRig fresh;
    EXPECT_EQ(fresh.sheet->titleLabel()->text(), "New template");
    EXPECT_EQ(fresh.sheet->nameField()->text(), "");
    EXPECT_EQ(fresh.sheet->bodyEditor()->toPlainText(), "");
    EXPECT_TRUE(fresh.sheet->outlineRows().isEmpty());

    SheetRig edit(standup());
    EXPECT_EQ(edit.sheet->titleLabel()->text(), "Edit template");
    EXPECT_EQ(edit.sheet->nameField()->text(), "Team standup");
    EXPECT_EQ(
        edit.sheet->bodyEditor()->toPlainText(), MeetingTemplateMarkdown::sectionLines(standup().sections).join('\n'));
    EXPECT_EQ(edit.sheet->outlineRows(), (QStringList {"Yesterday", "Today", "Blockers"}));
}

TEST(MeetingTemplateEditorSheet, TheOutlineFollowsTheTextWhateverItsLineEnds)
{
    SheetRig rig;
    rig.sheet->bodyEditor()->setFocus();
    QTest::keyClicks(rig.sheet->bodyEditor(), "## Goals");
    EXPECT_EQ(rig.sheet->outlineRows(), QStringList {"Goals"});
    for (const QString& text :
        {QString("## A\r\nwhy?\r\n## B"), QString("## A\rwhy?\r## B"), QString("## A\nwhy?\n## B")}) {
        rig.sheet->bodyEditor()->setPlainText(text);
        EXPECT_EQ(rig.sheet->outlineRows(), (QStringList {"A", "B"}));
    }
}

TEST(MeetingTemplateEditorSheet, ARefusalIsShownInCoralAndKeepsTheSheetAndTheTextUntilASaveGoesThrough)
{
    SheetRig rig;
    rig.sheet->bodyEditor()->setPlainText("## Goals\nWhat do we want?");
    rig.sheet->saveButton()->click();
    EXPECT_EQ(rig.sheet->problemLabel()->text(), "Give the template a name.");
    SheetRig::shot(rig.sheet.get(), "light-refused");
    EXPECT_TRUE(rig.sheet->problemLabel()->styleSheet().contains(Brand::coral().name(QColor::HexArgb)));
    EXPECT_TRUE(rig.sheet->isVisible());
    EXPECT_EQ(rig.sheet->bodyEditor()->toPlainText(), "## Goals\nWhat do we want?");

    rig.sheet->nameField()->setText("Planning");
    rig.sheet->bodyEditor()->setPlainText("no heading here");
    rig.sheet->saveButton()->click();
    EXPECT_EQ(rig.sheet->problemLabel()->text(), "Add at least one header.");
    EXPECT_EQ(rig.saved, 0);
    EXPECT_TRUE(rig.stored().isEmpty());

    rig.sheet->bodyEditor()->setPlainText("## Goals\nWhat do we want?");
    rig.sheet->saveButton()->click();
    EXPECT_FALSE(rig.sheet->isVisible());
    EXPECT_EQ(rig.sheet->result(), QDialog::Accepted);
    EXPECT_EQ(rig.sheet->problemLabel()->text(), "");
    EXPECT_EQ(rig.saved, 1);
    ASSERT_EQ(rig.stored().size(), 1);
    EXPECT_EQ(rig.stored().front().name, "Planning");
    EXPECT_EQ(rig.stored().front().sections, (QList<MeetingTemplate::Section> {{"Goals", "What do we want?"}}));
}

TEST(MeetingTemplateEditorSheet, EditingRenamesTheStoredTemplateAndReturnSaves)
{
    SheetRig rig(std::nullopt);
    rig.sheet->nameField()->setText("Standup");
    rig.sheet->bodyEditor()->setPlainText("## Today");
    rig.sheet->saveButton()->click();
    ASSERT_EQ(rig.stored().size(), 1);
    const MeetingTemplate created = rig.stored().front();

    auto edit = std::make_unique<MeetingTemplateEditorSheet>(
        created, MeetingTemplateEditorSheet::storeSave(rig.vault.path(), created), [] {}, ColorScheme::dark);
    edit->show();
    edit->nameField()->setText("Daily standup");
    edit->bodyEditor()->setPlainText("## Today\nWhat is next?\n## Blockers");
    SheetRig::shot(edit.get(), "dark-edit");
    edit->nameField()->setFocus();
    QTest::keyClick(edit->nameField(), Qt::Key_Return);
    EXPECT_EQ(edit->result(), QDialog::Accepted);
    ASSERT_EQ(rig.stored().size(), 1);
    EXPECT_EQ(rig.stored().front().id, created.id);
    EXPECT_EQ(rig.stored().front().name, "Daily standup");
}

TEST(MeetingTemplateEditorSheet, WithoutAVaultNothingCanBeSavedAndCancelSavesNothing)
{
    SheetRig rig(std::nullopt, false);
    rig.sheet->nameField()->setText("Planning");
    rig.sheet->bodyEditor()->setPlainText("## Goals");
    rig.sheet->saveButton()->click();
    EXPECT_EQ(rig.sheet->problemLabel()->text(), "The template could not be saved.");
    EXPECT_TRUE(rig.sheet->isVisible());

    SheetRig cancelled;
    cancelled.sheet->nameField()->setText("Planning");
    cancelled.sheet->bodyEditor()->setPlainText("## Goals");
    cancelled.sheet->cancelButton()->click();
    EXPECT_FALSE(cancelled.sheet->isVisible());
    EXPECT_EQ(cancelled.sheet->result(), QDialog::Rejected);
    EXPECT_EQ(cancelled.saves, 0);
    EXPECT_TRUE(cancelled.stored().isEmpty());
}
