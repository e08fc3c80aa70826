#include "meetings/lane/MeetingSpeechGate.h"
#include "meetings/scratch/views/MeetingTemplateEditorSheet.h"
#include "meetings/templates/MeetingTemplate.h"
#include "platform/paths/AppPaths.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"
#include "settings/SettingsPaneRegistry.h"
#include "settings/views/MeetingsCard.h"
#include "settings/views/SettingsPageState.h"
#include "settings/views/SettingsPageView.h"
#include "settings/views/SettingsQuietViews.h"
#include "testing/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <gtest/gtest.h>

using namespace tollvane;
using Plan = MeetingTemplateDefaultPlan;

namespace {

QString k(const char* key)
{
    return QString::fromLatin1(key);
}

class MeetingsCardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QStringList keys {k(PrefsKey::meetingHookEnabled), k(PrefsKey::meetingHookPath),
            k(PrefsKey::calendarConnectionEnabled), k(PrefsKey::calendarReminderLeadMinutes),
            k(PrefsKey::calendarSources), k(PrefsKey::defaultMeetingTemplateID), k(PrefsKey::vaultFolderPath)};
        for (const auto& platform : MeetingPlatformCatalog::platforms())
            keys << platform.appStorageKey;
        for (const QString& key : keys)
            UserDefaults::standard().remove(key);
    }
    void useVault()
    {
        vault = test::makeTempDir(QStringLiteral("vault"));
        UserDefaults::standard().set(k(PrefsKey::vaultFolderPath), vault);
    }
    template <typename T>
    static T* find(const MeetingsCard& card, const QString& name)
    {
        return card.findChild<T*>(name);
    }
    static QStringList templateRows(const MeetingsCard& card)
    {
        QStringList rows;
        for (QWidget* w : card.templatesBlock()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w->objectName().startsWith(QLatin1String("templateRow.")) && !w->property("gone").toBool())
                rows << w->findChild<QLabel*>()->text();
        return rows;
    }
    static std::optional<QString> storedDefault() { return Prefs::defaultMeetingTemplateID(); }
    QString vault;
};

} // namespace

TEST(MeetingTemplateDefaultPlan, WhatEachActionLeaves)
{
    const std::optional<QString> a = QStringLiteral("a");
    const struct {
        const char* name;
        std::optional<QString> current;
        Plan::Action action;
        std::optional<QString> expected;
    } cases[] = {
        {"make default", std::nullopt, {Plan::Kind::setDefault, "b"}, QStringLiteral("b")},
        {"no default", a, {Plan::Kind::clearDefault, {}}, std::nullopt},
        {"the default deleted", a, {Plan::Kind::templateDeleted, "a"}, std::nullopt},
        {"another deleted", a, {Plan::Kind::templateDeleted, "b"}, a},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Plan::next(c.current, c.action), c.expected) << c.name;
}

TEST_F(MeetingsCardTest, DetectionSwitchesAndTheHookWriteTheirPreferences)
{
    MeetingsCard card(ColorScheme::light);
    for (const auto& platform : MeetingPlatformCatalog::platforms())
        EXPECT_TRUE(card.detectionSwitch(platform.id)->isChecked()) << platform.id.toStdString();
    EXPECT_FALSE(card.hookSwitch()->isChecked());
    EXPECT_TRUE(card.hookPathRow()->isHidden());

    card.detectionSwitch(QStringLiteral("zoom"))->click();
    EXPECT_FALSE(Prefs::detectZoom());
    EXPECT_TRUE(Prefs::detectTeams() && Prefs::detectSlackHuddles() && Prefs::detectGoogleMeet() && Prefs::detectDiscord());
    EXPECT_FALSE(card.detectionSwitch(QStringLiteral("zoom"))->isChecked());
    EXPECT_NE(MeetingsCard::detectionHelperText(MeetingPlatformCatalog::platforms()[3]).indexOf(QLatin1String("browser")), -1);

    card.hookSwitch()->click();
    EXPECT_TRUE(Prefs::meetingHookEnabled());
    EXPECT_FALSE(card.hookPathRow()->isHidden());
    card.chooseHookFile = [] { return std::optional<QString>(QStringLiteral("/usr/local/bin/after-meeting")); };
    find<QPushButton>(card, QStringLiteral("meetingHookBrowse"))->click();
    EXPECT_EQ(card.hookPathField()->text(), QStringLiteral("/usr/local/bin/after-meeting"));
    card.chooseHookFile = [] { return std::optional<QString>(); };
    find<QPushButton>(card, QStringLiteral("meetingHookBrowse"))->click();
    EXPECT_EQ(Prefs::meetingHookPath(), QStringLiteral("/usr/local/bin/after-meeting")) << "a cancelled chooser";
    card.hookSwitch()->click();
    EXPECT_TRUE(card.hookPathRow()->isHidden());
    card.hookSwitch()->click();
    EXPECT_EQ(card.hookPathField()->text(), QStringLiteral("/usr/local/bin/after-meeting"));
}

TEST_F(MeetingsCardTest, TheCalendarSwitchShowsTheLeadAndTheSources)
{
    MeetingsCard card(ColorScheme::dark);
    EXPECT_FALSE(card.calendarSwitch()->isChecked());
    EXPECT_TRUE(card.leadRow()->isHidden());
    card.calendarSwitch()->click();
    EXPECT_TRUE(Prefs::calendarConnectionEnabled());
    EXPECT_FALSE(card.leadRow()->isHidden());
    EXPECT_EQ(card.leadStepper()->value(), 2);
    EXPECT_EQ(std::pair(card.leadStepper()->minimum(), card.leadStepper()->maximum()), std::pair(1, 60));
    card.leadStepper()->setValue(90);
    EXPECT_EQ(Prefs::calendarReminderLeadMinutes(), 60);

    const QString dir = test::makeTempDir(QStringLiteral("ics"));
    card.chooseCalendarFile = [dir] { return std::optional<QString>(dir + QStringLiteral("/work.ics")); };
    find<QPushButton>(card, QStringLiteral("calendarAddFile"))->click();
    find<QLineEdit>(card, QStringLiteral("calendarSubscribeField"))
        ->setText(QStringLiteral("https://cal.example.org/u/feed.ics?token=s3cret"));
    find<QPushButton>(card, QStringLiteral("calendarSubscribe"))->click();
    find<QLineEdit>(card, QStringLiteral("calendarSubscribeField"))->setText(QStringLiteral("ftp://nope"));
    find<QPushButton>(card, QStringLiteral("calendarSubscribe"))->click();
    EXPECT_EQ(Prefs::calendarSources(),
        (QStringList {dir + QStringLiteral("/work.ics"), QStringLiteral("https://cal.example.org/u/feed.ics?token=s3cret")}));
    EXPECT_EQ(card.calendarSourceRows(),
        (QStringList {dir + QStringLiteral("/work.ics"), QStringLiteral("https://cal.example.org/u/feed.ics?…")}));
    card.removeCalendarSource(dir + QStringLiteral("/work.ics"));
    EXPECT_EQ(Prefs::calendarSources().size(), 1);

    card.calendarSwitch()->click();
    EXPECT_TRUE(card.leadRow()->isHidden());
    EXPECT_EQ(Prefs::calendarReminderLeadMinutes(), 60) << "the lead stays";
}

TEST_F(MeetingsCardTest, WithoutAVaultThereAreNoTemplates)
{
    MeetingsCard card(ColorScheme::light);
    EXPECT_TRUE(templateRows(card).isEmpty());
    auto* create = find<QPushButton>(card, QStringLiteral("templateNew"));
    ASSERT_NE(create, nullptr);
    EXPECT_FALSE(create->isEnabled());
    UserDefaults::standard().set(k(PrefsKey::vaultFolderPath), QStringLiteral("/nowhere/at/all"));
    EXPECT_FALSE(MeetingsCard::templateStore().has_value());
}

TEST_F(MeetingsCardTest, TheStarterTheDefaultAndDeleting)
{
    useVault();
    MeetingsCard card(ColorScheme::light);
    card.confirmDeleteDialog = [] { return true; };
    const int builtins = int(MeetingTemplateCatalog::builtins().size());
    EXPECT_EQ(templateRows(card).size(), builtins);
    auto* starter = find<QPushButton>(card, QStringLiteral("templateStarter"));
    ASSERT_NE(starter, nullptr);
    starter->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(find<QPushButton>(card, QStringLiteral("templateStarter")), nullptr);
    const QList<MeetingTemplate> custom = MeetingsCard::templateStore()->load();
    ASSERT_EQ(custom.size(), 1);
    EXPECT_EQ(custom[0].name, QStringLiteral("Sales call"));
    const QString sales = custom[0].id;
    EXPECT_TRUE(templateRows(card).contains(QStringLiteral("Sales call")));

    auto* noDefault = find<QPushButton>(card, QStringLiteral("templateNoDefault"));
    EXPECT_FALSE(noDefault->isEnabled());
    find<QPushButton>(card, QStringLiteral("templateSetDefault.") + sales)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(storedDefault(), sales);
    EXPECT_EQ(find<QPushButton>(card, QStringLiteral("templateSetDefault.") + sales), nullptr);
    EXPECT_NE(find<QLabel>(card, QStringLiteral("templateDefaultTag")), nullptr);
    EXPECT_TRUE(find<QPushButton>(card, QStringLiteral("templateNoDefault"))->isEnabled());
    // Built-in rows can be the default but carry no edit buttons.
    const QString builtin = MeetingTemplateCatalog::builtins()[0].id;
    EXPECT_NE(find<QPushButton>(card, QStringLiteral("templateSetDefault.") + builtin), nullptr);
    EXPECT_EQ(find<QPushButton>(card, QStringLiteral("templateEdit.") + builtin), nullptr);

    // Duplicating keeps the default where it was; deleting the copy too.
    find<QPushButton>(card, QStringLiteral("templateDuplicate.") + sales)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QList<MeetingTemplate> two = MeetingsCard::templateStore()->load();
    ASSERT_EQ(two.size(), 2);
    const QString copy = two[0].id == sales ? two[1].id : two[0].id;
    card.confirmDeleteDialog = [] { return false; };
    find<QPushButton>(card, QStringLiteral("templateDelete.") + sales)->click();
    EXPECT_EQ(MeetingsCard::templateStore()->load().size(), 2) << "cancelled";
    card.confirmDeleteDialog = [] { return true; };
    find<QPushButton>(card, QStringLiteral("templateDelete.") + copy)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(storedDefault(), sales);

    // With the vault gone the template was not deleted, so it stays the default.
    const QString moved = vault + QStringLiteral("-moved");
    ASSERT_TRUE(QDir().rename(vault, moved));
    card.confirmDelete(sales);
    EXPECT_EQ(storedDefault(), sales);
    ASSERT_TRUE(QDir().rename(moved, vault));

    card.confirmDelete(sales);
    EXPECT_EQ(storedDefault(), std::nullopt) << "the default itself deleted";
    EXPECT_TRUE(MeetingsCard::templateStore()->load().isEmpty());
}

TEST_F(MeetingsCardTest, TheEditorOpensForANewOrAStoredTemplateAndKeepsItsId)
{
    useVault();
    MeetingsCard card(ColorScheme::light);
    card.show();
    find<QPushButton>(card, QStringLiteral("templateNew"))->click();
    MeetingTemplateEditorSheet* sheet = card.editorSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->nameField()->text().isEmpty());
    sheet->nameField()->setText(QStringLiteral("Standup"));
    sheet->bodyEditor()->setPlainText(QStringLiteral("## Yesterday\n## Today"));
    sheet->saveButton()->click();
    ASSERT_TRUE(test::waitFor([&] { return card.editorSheet() == nullptr; }));
    QList<MeetingTemplate> stored = MeetingsCard::templateStore()->load();
    ASSERT_EQ(stored.size(), 1);
    const QString id = stored[0].id;
    card.applyDefaultAction({Plan::Kind::setDefault, id});
    EXPECT_TRUE(templateRows(card).contains(QStringLiteral("Standup")));

    // The same template twice: each opening is a new sheet.
    card.openEditor(id);
    QPointer<MeetingTemplateEditorSheet> first = card.editorSheet();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->nameField()->text(), QStringLiteral("Standup"));
    first->cancelButton()->click();
    card.openEditor(id);
    ASSERT_TRUE(test::waitFor([&] { return card.editorSheet() && card.editorSheet() != first; }));
    card.editorSheet()->nameField()->setText(QStringLiteral("Daily standup"));
    card.editorSheet()->saveButton()->click();
    ASSERT_TRUE(test::waitFor([&] { return card.editorSheet() == nullptr; }));
    stored = MeetingsCard::templateStore()->load();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].id, id);
    EXPECT_EQ(stored[0].name, QStringLiteral("Daily standup"));
    EXPECT_EQ(storedDefault(), id) << "an edit keeps the default";
}

TEST_F(MeetingsCardTest, ARequestFromElsewhereOpensTheMeetingsPaneOnANewTemplate)
{
    useVault();
    UserDefaults::standard().set(QString::fromLatin1(SettingsPageState::meetingTemplateEditorRequestedKey), true);
    SettingsPaneRegistry registry;
    registry.add(std::make_unique<MeetingsSettingsPane>(ColorScheme::light));
    SettingsPageView page(registry, ColorScheme::light);
    page.show();
    EXPECT_EQ(page.section(), SettingsSection::meetings);
    EXPECT_FALSE(UserDefaults::standard().boolean(QString::fromLatin1(SettingsPageState::meetingTemplateEditorRequestedKey)));
    auto* card = qobject_cast<MeetingsCard*>(page.paneWidget());
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(test::waitFor([&] { return card->editorSheet() != nullptr; }));
    EXPECT_TRUE(card->editorSheet()->nameField()->text().isEmpty());
    card->editorSheet()->cancelButton()->click();
    EXPECT_TRUE(test::waitFor([&] { return !page.state().meetingTemplateEditorSession().has_value(); }));
    UserDefaults::standard().remove(QString::fromLatin1(SettingsRoute::selectedSectionKey));
}

// The card said only whether a file of the model's name existed, so a cut copy in the user's folder read as ready.
TEST_F(MeetingsCardTest, SaysWhatTheSearchForTheVoiceModelFound)
{
    const auto said = [] {
        MeetingsCard card(ColorScheme::light);
        return card.findChild<QLabel*>(QStringLiteral("meetingsSpeechDetection"))->text();
    };
    const QString user
        = QDir(AppPaths::applicationSupportDir()).filePath(QStringLiteral("models/vad/silero_vad_v5.onnx"));
    QFile::remove(user);
    const bool installed = MeetingSpeechGate::shared().modelStatus().state == MeetingVoiceModelStatus::State::loaded;
    EXPECT_EQ(said().contains(QLatin1String("found by the voice-activity model")), installed) << said().toStdString();
    EXPECT_EQ(said().contains(QLatin1String("is not installed")), !installed);

    ASSERT_TRUE(QDir().mkpath(QFileInfo(user).absolutePath()));
    QFile cut(user);
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(QByteArray(1000, '\x08'));
    cut.close();
    const QString text = said();
    EXPECT_TRUE(text.contains(user)) << text.toStdString();
    if (installed)
        EXPECT_TRUE(text.startsWith(QLatin1String("Speech in a meeting is found by the voice-activity model. A damaged "
                                                  "copy of it was skipped")))
            << text.toStdString();
    else
        EXPECT_TRUE(text.startsWith(QLatin1String("The voice-activity model is damaged"))) << text.toStdString();
    QFile::remove(user);
}
