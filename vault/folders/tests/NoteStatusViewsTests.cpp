#include "design/QuietPal.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "testing/TestEnv.h"
#include "vault/folders/NoteStatusDeleteSheet.h"
#include "vault/folders/NoteStatusRailRow.h"
#include "vault/folders/NoteStatusStore.h"
#include "vault/folders/NoteStatusViews.h"
#include "vault/folders/NoteStatusesPane.h"
#include "vault/folders/StoredDefaultsData.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOption>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

QString s(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

void type(QLineEdit* field, const QString& text)
{
    field->setText(text);
    emit field->textEdited(text);
}

void press(QWidget* widget, int key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// A host over an in-memory set of note statuses; its rewrite answers on a later turn, as the real one does.
struct FakeNotes {
    QList<std::optional<QString>> statuses;
    QList<std::pair<QString, std::optional<QString>>> rewrites;
    int failing = 0;

    NoteStatusHost host()
    {
        NoteStatusHost h;
        h.noteStatuses = [this] { return statuses; };
        h.rewrite = [this](const QString& oldName, const std::optional<QString>& newName, NoteStatusHost::Done done) {
            rewrites.append({oldName, newName});
            NoteStatusRewrite::Outcome outcome;
            for (std::optional<QString>& status : statuses)
                if (status && status->trimmed().toLower() == oldName.toLower()) {
                    if (failing > 0) {
                        --failing;
                        ++outcome.failed;
                        continue;
                    }
                    status = newName;
                    ++outcome.changed;
                }
            QMetaObject::invokeMethod(
                qApp, [done, outcome] { done(outcome); }, Qt::QueuedConnection);
        };
        return h;
    }
};

struct PaneFixture {
    MemoryUserDefaults defaults;
    NoteStatusStore store {defaults};
    FakeNotes notes;
    NoteStatusesPane pane {store};
    PaneFixture() { pane.setHost(notes.host()); }
    QString idOf(const char* name) const
    {
        for (const NoteStatus& st : store.list())
            if (st.name == s(name))
                return st.id;
        return {};
    }
};

} // namespace

TEST(NoteStatusViews, DotAndErrorColoursPerScheme)
{
    EXPECT_EQ(noteStatusDotColor(NoteStatusColor::gray, ColorScheme::dark), QColor(0xB8, 0xB4, 0xA8));
    EXPECT_EQ(noteStatusDotColor(NoteStatusColor::gray, ColorScheme::light), QColor(0x4A, 0x48, 0x44));
    EXPECT_EQ(noteStatusDotColor(NoteStatusColor::green, ColorScheme::dark), QColor(0x3D, 0xD6, 0x8C));
    EXPECT_EQ(dangerColor(ColorScheme::dark), QColor(0xFF, 0x5A, 0x5F));
    EXPECT_EQ(dangerColor(ColorScheme::light), QColor(0xB5, 0x26, 0x26));
    NoteStatusColorPicker picker(s("Color of Done"), NoteStatusColor::blue);
    EXPECT_EQ(picker.count(), 6);
    EXPECT_EQ(picker.itemText(0), s("Gray"));
    EXPECT_EQ(picker.color(), NoteStatusColor::blue);
    EXPECT_EQ(picker.accessibleName(), s("Color of Done"));
}

TEST(NoteStatusesPane, EmptyListAddsAndTheFiftyCap)
{
    PaneFixture f;
    f.store.apply(NoteStatuses {});
    settle();
    ASSERT_TRUE(f.pane.emptyLabel());
    EXPECT_EQ(f.pane.emptyLabel()->text(), s("No statuses. Add one below."));

    f.pane.newNameField()->setText(s(""));
    f.pane.add();
    EXPECT_EQ(f.pane.addProblemLabel()->text(), s("Enter a name."));
    EXPECT_TRUE(f.store.list().isEmpty());

    f.pane.newColorPicker()->setColor(NoteStatusColor::purple);
    f.pane.newNameField()->setText(s("Waiting"));
    emit f.pane.newNameField()->returnPressed();
    settle();
    ASSERT_EQ(f.store.list().size(), 1);
    EXPECT_EQ(f.store.list().first().color, NoteStatusColor::purple);
    EXPECT_TRUE(f.pane.newNameField()->text().isEmpty());
    EXPECT_EQ(f.pane.newColorPicker()->color(), NoteStatusColor::purple);
    EXPECT_EQ(f.pane.row(f.idOf("Waiting")).count->text(), s("0 notes"));
    EXPECT_EQ(f.pane.dividerCount(), 0);
    EXPECT_TRUE(f.pane.emptyLabel()->isHidden());

    for (int i = 1; i < 49; ++i) {
        f.pane.newNameField()->setText(QStringLiteral("S%1").arg(i));
        f.pane.add();
    }
    settle();
    EXPECT_EQ(f.store.list().size(), 49);
    EXPECT_TRUE(f.pane.addButton()->isEnabled());
    f.pane.newNameField()->setText(s("Last"));
    f.pane.add();
    settle();
    EXPECT_EQ(f.pane.newNameField()->placeholderText(), s("Up to 50 statuses"));
    EXPECT_FALSE(f.pane.newNameField()->isEnabled());
    EXPECT_FALSE(f.pane.addButton()->isEnabled());
    EXPECT_TRUE(f.pane.newColorPicker()->isEnabled());
    EXPECT_EQ(f.pane.dividerCount(), 49);
}

TEST(NoteStatusesPane, RenameRefusalsEscapeAndTheRewrite)
{
    PaneFixture f;
    f.notes.statuses = {s("Done"), s(" done "), s("Active"), std::nullopt};
    f.pane.refreshCounts();
    const QString done = f.idOf("Done");
    EXPECT_EQ(f.pane.row(done).count->text(), s("2 notes"));
    EXPECT_FALSE(f.pane.row(f.idOf("Not started")).up->isEnabled());
    EXPECT_FALSE(f.pane.row(done).down->isEnabled());
    EXPECT_TRUE(f.pane.row(done).up->isEnabled());

    // Return on an untouched field does nothing.
    emit f.pane.row(done).name->returnPressed();
    EXPECT_TRUE(f.notes.rewrites.isEmpty());

    type(f.pane.row(done).name, s("Active"));
    emit f.pane.row(done).name->returnPressed();
    settle();
    EXPECT_EQ(f.pane.row(done).problem->text(), s("A status with that name already exists."));
    EXPECT_FALSE(f.pane.row(done).problem->isHidden());
    EXPECT_EQ(f.pane.row(done).name->text(), s("Done"));
    type(f.pane.row(done).name, s("Don"));
    EXPECT_TRUE(f.pane.row(done).problem->isHidden());
    press(f.pane.row(done).name, Qt::Key_Escape);
    EXPECT_EQ(f.pane.row(done).name->text(), s("Done"));

    type(f.pane.row(done).name, s("Done"));
    f.pane.commitRename(done);
    settle();
    EXPECT_TRUE(f.notes.rewrites.isEmpty());
    EXPECT_FALSE(f.pane.announcement());

    type(f.pane.row(done).name, s("DONE"));
    f.pane.commitRename(done);
    settle();
    ASSERT_EQ(f.notes.rewrites.size(), 1);
    EXPECT_EQ(f.notes.rewrites.first(), (std::pair<QString, std::optional<QString>> {s("Done"), s("DONE")}));
    // The announcement waits for the rewrite, which answers on a later turn.
    ASSERT_TRUE(test::waitFor([&] { return f.pane.announcement().has_value(); }));
    EXPECT_EQ(*f.pane.announcement(), s("Updated 2 notes."));
    EXPECT_EQ(f.pane.announcementLabel()->text(), s("Updated 2 notes."));
    EXPECT_EQ(f.pane.row(done).count->text(), s("2 notes"));
}

TEST(NoteStatusesPane, RecolourAndReorder)
{
    PaneFixture f;
    const QString active = f.idOf("Active");
    f.pane.row(active).color->setColor(NoteStatusColor::red);
    emit f.pane.row(active).color->activated(f.pane.row(active).color->currentIndex());
    EXPECT_EQ(f.store.list()[2].color, NoteStatusColor::red);
    f.pane.row(active).up->click();
    settle();
    EXPECT_EQ(f.store.list()[1].id, active);
    EXPECT_EQ(NoteStatusList::decode(StoredDefaultsData::read(f.defaults, NoteStatusList::storageKey)), f.store.list());
}

TEST(NoteStatusesPane, DeleteSheetClearsOrMovesTheNotes)
{
    PaneFixture f;
    f.notes.statuses = {s("Active"), s("Active"), s("Active"), s("Done")};
    f.notes.failing = 1;
    const QString active = f.idOf("Active");
    f.pane.row(active).trash->click();
    NoteStatusDeleteSheet* sheet = f.pane.deleteSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->titleLabel()->text(), s("Delete \"Active\"?"));
    EXPECT_EQ(sheet->descriptionLabel()->text(), s("3 notes use this status."));
    EXPECT_TRUE(sheet->clearChoice()->isChecked());
    EXPECT_FALSE(sheet->targetPicker()->isEnabled());
    EXPECT_EQ(sheet->targetID(), f.idOf("Not started"));
    sheet->confirm();
    settle();
    EXPECT_FALSE(f.pane.deleteSheet());
    EXPECT_EQ(f.store.list().size(), 3);
    ASSERT_TRUE(test::waitFor([&] { return f.pane.announcement().has_value(); }));
    EXPECT_EQ(
        *f.pane.announcement(), s("Deleted Active. Cleared the status on 2 notes. 1 note could not be changed."));
    EXPECT_EQ(f.notes.rewrites.first().second, std::nullopt);

    f.pane.row(f.idOf("Done")).trash->click();
    sheet = f.pane.deleteSheet();
    ASSERT_TRUE(sheet);
    sheet->moveChoice()->setChecked(true);
    EXPECT_TRUE(sheet->targetPicker()->isEnabled());
    sheet->setTargetID(f.idOf("In progress"));
    sheet->confirm();
    settle();
    ASSERT_TRUE(test::waitFor([&] { return f.pane.announcement() == s("Deleted Done. Moved 1 note."); }));
    EXPECT_EQ(f.notes.rewrites.last(), (std::pair<QString, std::optional<QString>> {s("Done"), s("In progress")}));
}

TEST(NoteStatusesPane, DeletingAnUnusedStatusOrCancellingTouchesNoNote)
{
    PaneFixture f;
    const QString started = f.idOf("Not started");
    f.pane.row(started).trash->click();
    NoteStatusDeleteSheet* sheet = f.pane.deleteSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->descriptionLabel()->text(), s("No notes use this status."));
    EXPECT_FALSE(sheet->clearChoice());
    press(sheet, Qt::Key_Escape);
    settle();
    EXPECT_EQ(f.store.list().size(), 4);

    f.pane.row(started).trash->click();
    f.pane.deleteSheet()->confirm();
    settle();
    EXPECT_EQ(f.pane.announcement(), s("Deleted Not started."));
    EXPECT_TRUE(f.notes.rewrites.isEmpty());

    // The only status, used by a note: nothing to move to.
    f.store.apply(NoteStatuses {{s("solo"), s("Solo"), NoteStatusColor::gray}});
    f.notes.statuses = {s("solo")};
    settle();
    f.pane.row(s("solo")).trash->click();
    EXPECT_FALSE(f.pane.deleteSheet()->moveChoice()->isEnabled());
    EXPECT_FALSE(f.pane.deleteSheet()->targetPicker()->isEnabled());
}

TEST(NoteStatusRailRow, ShowsTheNotesStatusAndWritesOnlyChanges)
{
    MemoryUserDefaults defaults;
    NoteStatusStore store(defaults);
    QList<std::optional<QString>> writes;
    NoteStatusRailRow row(
        std::nullopt, [&](const std::optional<QString>& name) { writes.append(name); }, store);
    EXPECT_EQ(row.titleLabel()->text(), s("No status"));
    EXPECT_TRUE(row.dot()->isHidden());
    EXPECT_TRUE(row.titleLabel()->styleSheet().contains(QuietPal(ColorScheme::light).faint.name(QColor::HexArgb)));
    row.pick(NoteStatusRail::Option::none());
    EXPECT_TRUE(writes.isEmpty());

    row.setCurrent(s("  done "));
    EXPECT_EQ(row.titleLabel()->text(), s("Done"));
    EXPECT_FALSE(row.dot()->isHidden());
    EXPECT_EQ(row.dot()->color(), NoteStatusColor::green);
    row.pick(NoteStatusRail::Option::ofStatus(store.list()[3]));
    EXPECT_TRUE(writes.isEmpty());
    row.pick(NoteStatusRail::Option::none());
    EXPECT_EQ(writes, (QList<std::optional<QString>> {std::nullopt}));

    row.setCurrent(s("Blocked"));
    EXPECT_EQ(row.titleLabel()->text(), s("Blocked"));
    EXPECT_TRUE(row.dot()->isHidden());
    QStringList titles;
    for (QAction* a : row.menu()->actions())
        titles << (a->isSeparator() ? s("--") : a->text());
    EXPECT_EQ(titles,
        (QStringList {s("No status"), s("Not started"), s("In progress"), s("Active"), s("Done"), s("Blocked"), s("--"),
            s("Create status...")}));
    row.menu()->actions()[5]->trigger();
    row.menu()->actions()[1]->trigger();
    EXPECT_EQ(writes.last(), s("Not started"));
    EXPECT_EQ(writes.size(), 2);
}

TEST(NoteStatusRailRow, CreateDialogAddsTheStatusAndGivesItToTheNote)
{
    MemoryUserDefaults defaults;
    NoteStatusStore store(defaults);
    QList<std::optional<QString>> writes;
    NoteStatusRailRow row(
        s("Done"), [&](const std::optional<QString>& name) { writes.append(name); }, store);
    row.menu()->actions().last()->trigger();
    ASSERT_TRUE(row.creating());
    CreateStatusDialog* dialog = row.dialog();
    dialog->nameField()->setText(s("done"));
    dialog->create();
    EXPECT_TRUE(row.creating());
    EXPECT_EQ(dialog->problemLabel()->text(), s("A status with that name already exists."));
    dialog->nameField()->setText(s("  Waiting  "));
    EXPECT_TRUE(dialog->problemLabel()->isHidden());
    dialog->colorPicker()->setColor(NoteStatusColor::blue);
    emit dialog->nameField()->returnPressed();
    settle();
    EXPECT_FALSE(row.creating());
    EXPECT_EQ(store.list().last(), (NoteStatus {s("waiting"), s("Waiting"), NoteStatusColor::blue}));
    EXPECT_EQ(writes, (QList<std::optional<QString>> {s("Waiting")}));

    // Escape closes without change; the next dialog starts afresh.
    row.pick(NoteStatusRail::Option::create());
    row.dialog()->nameField()->setText(s("Draft"));
    press(row.dialog(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(row.creating());
    row.pick(NoteStatusRail::Option::create());
    EXPECT_TRUE(row.dialog()->nameField()->text().isEmpty());
    EXPECT_EQ(row.dialog()->colorPicker()->color(), NoteStatusColor::gray);
    EXPECT_EQ(store.list().size(), 5);
}

// The pane's own controls take the dark appearance: fields, the add button and the colour menus were drawn light.
TEST(NoteStatusesPane, ItsFieldsAndButtonsReadInTheDark)
{
    MemoryUserDefaults defaults;
    NoteStatusStore store {defaults};
    // Hosted as the settings page hosts it: the page hands down a palette of its own.
    QWidget page;
    auto& pane = *new NoteStatusesPane(store, ColorScheme::dark, &page);
    pane.resize(640, 400);
    page.setPalette(QPalette(Qt::white));
    page.resize(640, 400);
    page.show();
    QCoreApplication::processEvents();
    // Lightness just inside the control's left edge, past the border, where no text is drawn.
    const auto backdrop = [](QWidget* w) {
        const QImage image = w->grab().toImage();
        return image.pixelColor(4, image.height() / 2).lightness();
    };
    QList<QWidget*> controls {pane.findChild<QWidget*>(s("noteStatusNewName")),
        pane.findChild<QWidget*>(s("noteStatusAdd")), pane.findChild<QWidget*>(s("noteStatusNewColor")),
        pane.findChild<QWidget*>(s("noteStatusName"))};
    for (QWidget* w : controls) {
        ASSERT_NE(w, nullptr);
        EXPECT_LT(backdrop(w), 90) << qPrintable(w->objectName());
    }
    auto* trash = pane.findChild<QToolButton*>(s("noteStatusDelete"));
    ASSERT_NE(trash, nullptr);
    EXPECT_FALSE(trash->icon().isNull()); // no font here has the waste-basket glyph
    EXPECT_FALSE(trash->accessibleName().isEmpty());
}

// In dark the sheet kept the toolkit's light face while its texts took the dark colours: the description and the
// choice marks all but vanished.
TEST(NoteStatusDeleteSheet, TakesTheFaceOfItsAppearanceWithItsTextsAndMarksStandingOut)
{
    const NoteStatuses targets {{s("not-started"), s("Not started"), NoteStatusColor::gray}};
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        NoteStatusDeleteSheet sheet({s("done"), s("Done"), NoteStatusColor::green}, 2, targets, scheme, {}, {});
        sheet.show();
        QApplication::processEvents();
        const QImage shot = sheet.grab().toImage();
        const QColor face = QuietPal(scheme).panel;
        EXPECT_EQ(shot.pixelColor(4, 4).rgb(), face.rgb()) << shot.pixelColor(4, 4).name().toStdString();
        // The strongest pixel of a part against the face: a part that reads has one far from it.
        const auto strongest = [&](QWidget* part, QRect within) {
            within.translate(part->mapTo(&sheet, QPoint(0, 0)));
            int most = 0;
            for (int y = within.top(); y <= within.bottom(); ++y)
                for (int x = within.left(); x <= within.right(); ++x)
                    most = std::max(most, std::abs(shot.pixelColor(x, y).lightness() - face.lightness()));
            return most;
        };
        EXPECT_GE(strongest(sheet.descriptionLabel(), sheet.descriptionLabel()->rect()), 90);
        // The delete button keeps the sheet's button face; only its words are in the danger colour.
        QPushButton* remove = sheet.deleteButton();
        const QColor button = shot.pixelColor(remove->mapTo(&sheet, QPoint(remove->width() / 2, 3)));
        EXPECT_LT(std::abs(button.lightness() - face.lightness()), 40) << button.name().toStdString();
        for (QRadioButton* choice : {sheet.clearChoice(), sheet.moveChoice()}) {
            QStyleOptionButton option;
            option.initFrom(choice);
            EXPECT_GE(
                strongest(choice, choice->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, choice)),
                60)
                << choice->text().toStdString();
        }
    }
}

// The theme's full-colour waste basket (a green bin) stood out among the pane's one-colour controls.
TEST(NoteStatusesPane, TheDeleteButtonShowsAOneColourBinInTheSoftInk)
{
    PaneFixture f;
    const QImage bin = f.pane.row(f.idOf("Done")).trash->icon().pixmap(16, 16).toImage();
    ASSERT_FALSE(bin.isNull());
    const QColor soft = QuietPal(ColorScheme::light).soft;
    int drawn = 0;
    for (int y = 0; y < bin.height(); ++y)
        for (int x = 0; x < bin.width(); ++x) {
            const QColor c = bin.pixelColor(x, y);
            if (c.alpha() < 200)
                continue;
            ++drawn;
            EXPECT_LT(
                std::abs(c.red() - soft.red()) + std::abs(c.green() - soft.green()) + std::abs(c.blue() - soft.blue()),
                30)
                << c.name().toStdString() << " at " << x << "," << y;
        }
    EXPECT_GT(drawn, 10);
}
