#include "platform/settings/UserDefaults.h"
#include "services/PrefsStore.h"
#include "settings/SettingsPaneRegistry.h"
#include "settings/views/AppearancePane.h"
#include "settings/views/AppearanceTilesView.h"
#include "settings/views/EssentialsCard.h"
#include "settings/views/MeetingsGridLayout.h"
#include "settings/views/SettingsPageView.h"
#include "settings/views/SettingsQuietRail.h"
#include "settings/views/SettingsQuietViews.h"
#include "settings/views/SettingsRailModel.h"
#include "testing/TestEnv.h"
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <QLabel>
#include <QListView>
#include <QTest>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

QString key()
{
    return QString::fromLatin1(SettingsRoute::selectedSectionKey);
}

class LabelPane : public SettingsPane {
public:
    LabelPane(SettingsSection section, QString text)
        : m_section(section)
        , m_text(std::move(text))
    {
    }
    QString id() const override { return m_text; }
    SettingsSection section() const override { return m_section; }
    QString railTitle() const override { return m_text; }
    QString railIcon() const override { return {}; }
    QWidget* createWidget(QWidget* parent) override
    {
        ++made;
        auto* label = new QLabel(m_text, parent);
        label->setObjectName(m_text);
        return label;
    }
    int made = 0;

private:
    SettingsSection m_section;
    QString m_text;
};

} // namespace

TEST(SettingsPageView, ShowsTheHeaderOfTheStoredSectionAndAccountForAnUnknownOne)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"nonsense", "Account", nullptr},
        {"noteStatuses", "Note statuses",
            "The statuses a note can have. Each note keeps the status name in its properties."},
        {"appearance", "Appearance", "Choose how Tollvane looks on this computer."},
        {"cleanup", "AI model", nullptr},
    };
    for (const auto& [stored, title, subtitle] : cases) {
        UserDefaults::standard().set(key(), QString::fromLatin1(stored));
        SettingsPaneRegistry registry;
        SettingsPageView page(registry, ColorScheme::light);
        EXPECT_EQ(page.header()->title(), QString::fromLatin1(title)) << stored;
        EXPECT_EQ(page.header()->subtitle(), subtitle ? std::optional(QString::fromLatin1(subtitle)) : std::nullopt);
        EXPECT_EQ(page.paneWidget(), nullptr); // nothing registered: the header alone
    }
}

TEST(SettingsPageView, TheRailListsHeadingsAndSectionsAndPinsSupportBelow)
{
    UserDefaults::standard().set(key(), QStringLiteral("support"));
    SettingsPaneRegistry registry;
    SettingsPageView page(registry, ColorScheme::dark);
    SettingsRailModel* model = page.rail()->model();
    EXPECT_EQ(model->rowCount(), 13);
    EXPECT_EQ(model->index(0).data().toString(), QString("Account"));
    EXPECT_EQ(SettingsRail::Row::Kind(model->index(0).data(SettingsRailModel::KindRole).toInt()),
        SettingsRail::Row::Kind::group);
    EXPECT_TRUE(model->index(0).data(SettingsRailModel::IsFirstRole).toBool());
    ASSERT_EQ(page.rail()->footers().size(), 1);
    EXPECT_TRUE(page.rail()->footers().front()->isCurrent());
    EXPECT_NE(page.rail()->backButton(), nullptr);
    for (int i = 0; i < model->rowCount(); ++i)
        EXPECT_FALSE(model->index(i).data(SettingsRailModel::IsCurrentRole).toBool()) << i;
}

TEST(SettingsPageView, PickingARowStoresItsSectionAndTheStoredSectionDrivesThePage)
{
    UserDefaults::standard().set(key(), QStringLiteral("account"));
    SettingsPaneRegistry registry;
    auto owned = std::make_unique<LabelPane>(SettingsSection::essentials, QStringLiteral("essentialsPane"));
    LabelPane* essentials = owned.get();
    registry.add(std::move(owned));
    SettingsPageView page(registry, ColorScheme::light);
    page.resize(1000, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    QListView* list = page.rail()->list();
    const QModelIndex row = page.rail()->model()->indexOf(SettingsSection::essentials);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row).center());
    EXPECT_EQ(UserDefaults::standard().string(key()), QString("essentials"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.section() == SettingsSection::essentials; }));
    EXPECT_EQ(page.header()->title(), QString("Essentials"));
    ASSERT_NE(page.paneWidget(), nullptr);
    EXPECT_EQ(page.paneWidget()->objectName(), QString("essentialsPane"));
    EXPECT_TRUE(row.data(SettingsRailModel::IsCurrentRole).toBool());

    // Away and back: the pane's widget is made once.
    UserDefaults::standard().set(key(), QStringLiteral("privacy"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.section() == SettingsSection::privacy; }));
    EXPECT_EQ(page.paneWidget(), nullptr);
    page.rail()->footers().front()->click();
    EXPECT_EQ(UserDefaults::standard().string(key()), QString("support"));
    UserDefaults::standard().set(key(), QStringLiteral("essentials"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.section() == SettingsSection::essentials; }));
    EXPECT_EQ(essentials->made, 1);

    // A pane registered while its section shows takes the place at once.
    registry.add(std::make_unique<LabelPane>(SettingsSection::essentials, QStringLiteral("laterPane")));
    ASSERT_NE(page.paneWidget(), nullptr);
    EXPECT_EQ(page.paneWidget()->objectName(), QString("laterPane"));
}

TEST(SettingsPageView, BackToAppIsReported)
{
    SettingsPaneRegistry registry;
    SettingsPageView page(registry, ColorScheme::light);
    int backs = 0;
    QObject::connect(&page, &SettingsPageView::backRequested, [&] { ++backs; });
    page.rail()->backButton()->click();
    EXPECT_EQ(backs, 1);
}

TEST(QuietSwitch, OnLooksTheSameInBothSchemesAndOffFollowsTheScheme)
{
    EXPECT_EQ(QuietSwitch::colors(ColorScheme::light, true), QuietSwitch::colors(ColorScheme::dark, true));
    EXPECT_EQ(QuietSwitch::colors(ColorScheme::light, true).first, QColor(0xFF, 0xC3, 0x00));
    const auto [lightTrack, lightKnob] = QuietSwitch::colors(ColorScheme::light, false);
    EXPECT_EQ(lightTrack.rgb(), QColor(0x14, 0x14, 0x14).rgb());
    EXPECT_NEAR(lightTrack.alphaF(), 0.18, 0.01);
    EXPECT_EQ(lightKnob, QColor(Qt::white));
    EXPECT_EQ(QuietSwitch::colors(ColorScheme::dark, false).second, QColor(0xFF, 0xFD, 0xF7));
}

TEST(SettingsRailRowLook, TheCurrentRowIgnoresThePointer)
{
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const auto rest = SettingsRailRowLook::of(scheme, true, false);
        const auto hovered = SettingsRailRowLook::of(scheme, true, true);
        EXPECT_EQ(rest.fill, hovered.fill);
        EXPECT_EQ(rest.text, hovered.text);
        EXPECT_NE(
            SettingsRailRowLook::of(scheme, false, false).text, SettingsRailRowLook::of(scheme, false, true).text);
    }
    EXPECT_EQ(SettingsRailRowLook::of(ColorScheme::dark, true, false).text, QColor(0xFF, 0xC3, 0x00));
    EXPECT_EQ(SettingsRailRowLook::of(ColorScheme::light, false, false).text, QColor(0x4A, 0x48, 0x44));
}

TEST(AppearancePaneView, TilesStoreTheirValueAndFollowTheStoredOne)
{
    const QString key = QStringLiteral("appearance");
    UserDefaults::standard().remove(key);
    AppearancePaneView pane(ColorScheme::light);
    const auto tiles = pane.tiles()->tiles();
    ASSERT_EQ(tiles.size(), 3);
    EXPECT_TRUE(tiles[2]->isSelected()); // nothing stored: System
    const std::pair<int, const char*> clicks[] = {{1, "dark"}, {0, "light"}, {2, "auto"}, {2, "auto"}};
    for (const auto& [tile, stored] : clicks) {
        tiles[tile]->click();
        EXPECT_EQ(UserDefaults::standard().string(key), QString::fromLatin1(stored));
        ASSERT_TRUE(QTest::qWaitFor([&, at = tile] { return tiles[at]->isSelected(); }));
    }
    // Written elsewhere (a second window, the menu): the tiles follow.
    UserDefaults::standard().set(key, QStringLiteral("dark"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tiles[1]->isSelected() && !tiles[2]->isSelected(); }));

    EXPECT_TRUE(pane.emojiSwitch()->isChecked()); // on when never written
    pane.emojiSwitch()->click();
    EXPECT_EQ(UserDefaults::standard().boolean(QStringLiteral("sidebarShowsEmoji")), false);
}

TEST(AppearanceTile, UnselectedBordersFollowTheSchemeAndTheSelectedOneIsAmber)
{
    EXPECT_EQ(AppearanceTile::borderColor(true, false), QColor(0xFF, 0xC3, 0x00));
    EXPECT_EQ(AppearanceTile::borderColor(true, true), QColor(0xFF, 0xC3, 0x00));
    EXPECT_EQ(AppearanceTile::borderColor(false, true).rgb(), QColor(0xFF, 0xFD, 0xF7).rgb());
    EXPECT_EQ(AppearanceTile::borderColor(false, false).rgb(), QColor(0x14, 0x14, 0x14).rgb());
}

TEST(EssentialsCard, ATypedFolderIsStoredOnlyWhenEditingEndsAndOnlyWhenItExists)
{
    const QString key = QStringLiteral("vaultFolderPath");
    const QString first = test::makeTempDir(QStringLiteral("first"));
    const QString second = test::makeTempDir(QStringLiteral("second"));
    UserDefaults::standard().set(key, first);
    QStringList stored; // every value the vault's readers were told of
    QObject listener; // the store outlives this test: the connection goes with its locals
    QObject::connect(&PrefsStore::shared(), &PrefsStore::changed, &listener, [&](const QString& k) {
        if (k == key)
            stored << UserDefaults::standard().string(key).value_or(QString());
    });
    QWidget window;
    auto* card = new EssentialsCard(ColorScheme::light, &window);
    auto* other = new QLineEdit(&window);
    other->move(0, 700);
    window.resize(800, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(card->folderField()->text(), first);

    // Typed key by key: nothing is stored on the way, not even the existing folders the path passes through.
    card->folderField()->setFocus();
    card->folderField()->selectAll();
    QTest::keyClicks(card->folderField(), second);
    QCoreApplication::processEvents();
    EXPECT_EQ(UserDefaults::standard().string(key), first);
    EXPECT_TRUE(stored.isEmpty()) << stored.join(',').toStdString();
    QTest::keyClick(card->folderField(), Qt::Key_Return);
    EXPECT_EQ(UserDefaults::standard().string(key), second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stored.isEmpty(); }));
    EXPECT_EQ(stored, QStringList {second});
    EXPECT_EQ(card->notice(), std::nullopt);

    // A folder that is not there, committed by leaving the field: the previous vault stays, and the card says so.
    card->folderField()->setFocus();
    card->folderField()->selectAll();
    QTest::keyClicks(card->folderField(), second + QStringLiteral("/missing"));
    other->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(UserDefaults::standard().string(key), second);
    EXPECT_EQ(card->notice(), QString("That folder isn't accessible. Pick another."));
    EXPECT_EQ(card->folderField()->text(), second);
}

TEST(EssentialsCard, SavingOffDimsTheFolderRowAndTheTopicSwitchButKeepsTheirValues)
{
    UserDefaults::standard().set(QStringLiteral("saveToVault"), true);
    UserDefaults::standard().set(QStringLiteral("groupByTopic"), false);
    EssentialsCard card(ColorScheme::dark);
    EXPECT_TRUE(card.folderField()->isEnabled());
    EXPECT_FALSE(card.groupSwitch()->isChecked());
    card.saveSwitch()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !card.folderField()->isEnabled(); }));
    EXPECT_FALSE(card.chooseButton()->isEnabled());
    EXPECT_FALSE(card.groupSwitch()->isEnabled());
    EXPECT_EQ(UserDefaults::standard().boolean(QStringLiteral("saveToVault")), false);
    EXPECT_EQ(UserDefaults::standard().boolean(QStringLiteral("groupByTopic")), false);
}

TEST(EssentialsCard, PickingALanguageStoresItsCodeForTheInterfaceAndTheNextStart)
{
    EssentialsCard card(ColorScheme::light);
    QComboBox* picker = card.languagePicker();
    ASSERT_EQ(picker->count(), 10);
    const int japanese = picker->findText(QString::fromUtf8("日本語"));
    ASSERT_GE(japanese, 0);
    picker->setCurrentIndex(japanese);
    emit picker->activated(japanese);
    EXPECT_EQ(UserDefaults::standard().string(QStringLiteral("appLanguage")), QString("ja"));
    EXPECT_EQ(UserDefaults::standard().object(QStringLiteral("AppleLanguages")).toStringList(), QStringList {"ja"});
}

TEST(MeetingsGridLayout, PlacesFiveTilesOnTheSizesOfTheirWidth)
{
    // Tiles 40 + 10 × index tall, whatever their width.
    QWidget host;
    auto* grid = new MeetingsGridLayout(&host);
    QList<QWidget*> tiles;
    for (int i = 0; i < 5; ++i) {
        auto* tile = new QWidget(&host);
        tile->setFixedHeight(40 + 10 * i);
        tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        grid->addWidget(tile);
        tiles << tile;
    }
    EXPECT_EQ(grid->sizeHint(), QSize(170, 40 + 50 + 60 + 70 + 80 + 4 * 12)); // one column
    EXPECT_EQ(grid->heightForWidth(364), 50 + 12 + 70 + 12 + 80); // two columns, three rows
    grid->setGeometry(QRect(0, 0, 364, grid->heightForWidth(364)));
    EXPECT_EQ(tiles[1]->geometry().topLeft(), QPoint(188, 0)); // 176 wide cells, 12 apart
    EXPECT_EQ(tiles[4]->geometry().topLeft(), QPoint(0, 50 + 12 + 70 + 12));
    EXPECT_EQ(grid->heightForWidth(1000), 80); // five columns, one row
}

TEST(SettingsPageView, InTheDarkAppearanceThePanesScrollBarIsDark)
{
    SettingsPaneRegistry registry;
    SettingsPageView page(registry, ColorScheme::dark);
    page.resize(900, 600);
    page.show();
    auto* scroll = page.findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    const QImage bar = scroll->verticalScrollBar()->grab().toImage();
    ASSERT_FALSE(bar.isNull());
    EXPECT_LT(qGray(bar.pixel(bar.width() / 2, bar.height() / 2)), 100);
}
