#include "design/QuietPal.h"
#include "design/views/PanelPersistence.h"
#include "design/views/QuietViews.h"
#include "design/views/Toast.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "services/Prefs.h"
#include "testing/TestEnv.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

class DefaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_defaults = std::make_shared<MemoryUserDefaults>();
        UserDefaults::setStandard(m_defaults);
    }
    void TearDown() override { UserDefaults::setStandard(nullptr); }
    std::shared_ptr<MemoryUserDefaults> m_defaults;
};

// A widget of a fixed ideal size, for the flow layout.
class Box : public QWidget {
public:
    Box(int w, int h)
        : m_size(w, h)
    {
    }
    QSize sizeHint() const override { return m_size; }

private:
    QSize m_size;
};

} // namespace

TEST(PanelPersistence, PointsAreStoredRoundedHalvesAwayFromZeroAndBadTextIsTheOrigin)
{
    EXPECT_EQ(PanelPersistence::formatPoint(412.4, 96.6), QStringLiteral("{412, 97}"));
    EXPECT_EQ(PanelPersistence::formatPoint(-2.5, 2.5), QStringLiteral("{-3, 3}"));
    EXPECT_EQ(PanelPersistence::parsePoint(QStringLiteral("{412.4, 96.5}")), QPoint(412, 97));
    for (const char* bad : {"", "412, 97", "{a, b}", "{1}"})
        EXPECT_EQ(PanelPersistence::parsePoint(QString::fromLatin1(bad)), QPoint(0, 0)) << bad;
}

TEST_F(DefaultsTest, APanelComesBackOnlyWhereItStillOverlapsAScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget hud;
    hud.resize(200, 40);
    PanelPersistence::makeDraggable(&hud, QStringLiteral("hud"));
    EXPECT_EQ(PanelPersistence::savedOrigin(&hud, QStringLiteral("hud")), std::nullopt); // nothing stored yet

    // A strip one point wide on the screen's right edge still counts.
    const QPoint strip(screen.right(), screen.top() + 10);
    m_defaults->set(PanelPersistence::key(QStringLiteral("hud")), PanelPersistence::formatPoint(strip.x(), strip.y()));
    EXPECT_EQ(PanelPersistence::savedOrigin(&hud, QStringLiteral("hud")), std::optional(strip));
    // Off every screen (a detached one): the panel takes its default place.
    m_defaults->set(PanelPersistence::key(QStringLiteral("hud")), QStringLiteral("{%1, 0}").arg(screen.right() + 500));
    EXPECT_EQ(PanelPersistence::savedOrigin(&hud, QStringLiteral("hud")), std::nullopt);

    // A move by the program is not the user's place; a drag's is, under its own panel's key only.
    m_defaults->remove(PanelPersistence::key(QStringLiteral("hud")));
    hud.move(screen.topLeft() + QPoint(30, 40));
    QMoveEvent move(hud.pos(), QPoint());
    QApplication::sendEvent(&hud, &move);
    EXPECT_EQ(Prefs::d().string(QStringLiteral("panelOrigin.hud")), std::nullopt);
    const QPoint grab = hud.frameGeometry().topLeft() + QPoint(5, 5);
    QMouseEvent press(
        QEvent::MouseButtonPress, QPointF(5, 5), QPointF(grab), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&hud, &press);
    QMouseEvent drag(QEvent::MouseMove, QPointF(25, 15), QPointF(grab + QPoint(20, 10)), Qt::NoButton, Qt::LeftButton,
        Qt::NoModifier);
    QApplication::sendEvent(&hud, &drag);
    EXPECT_EQ(Prefs::d().string(QStringLiteral("panelOrigin.hud")),
        PanelPersistence::formatPoint(screen.left() + 30 + 20, screen.top() + 40 + 10));
    EXPECT_EQ(Prefs::d().string(QStringLiteral("panelOrigin.meeting")), std::nullopt);
}

TEST(Toast, AToastLeavesAfterItsWaitAndADifferentOneRestartsIt)
{
    QWidget host;
    host.resize(600, 400);
    const int wait = 300;
    ToastHost toast(&host, wait);
    const ToastMessage first {ToastStyle::success, QStringLiteral("Saved")};
    const ToastMessage second {ToastStyle::warning, QStringLiteral("That folder isn't accessible. Pick another.")};

    QElapsedTimer clock;
    clock.start();
    toast.setMessage(first);
    EXPECT_TRUE(toast.view()->isVisibleTo(&host));
    ASSERT_TRUE(test::waitFor([&] { return !toast.message(); }, 3000));
    EXPECT_GE(clock.elapsed(), wait - 20);

    // An equal message does not restart the wait; a different one does, in place.
    toast.setMessage(first);
    clock.restart();
    test::waitFor([&] { return clock.elapsed() >= wait / 2; }, 2000);
    toast.setMessage(ToastMessage(first));
    ASSERT_TRUE(test::waitFor([&] { return !toast.message(); }, 3000));
    EXPECT_LT(clock.elapsed(), wait + wait / 2);

    toast.setMessage(first);
    test::waitFor([&] { return clock.elapsed() >= wait / 2; }, 2000);
    clock.restart();
    toast.setMessage(second);
    ASSERT_TRUE(test::waitFor([&] { return !toast.message(); }, 3000));
    EXPECT_GE(clock.elapsed(), wait - 20);
}

TEST(Toast, ATapAnywhereInTheCardDismissesItAndLongTextGrowsIt)
{
    QWidget host;
    host.resize(600, 400);
    ToastHost toast(&host);
    toast.setMessage(ToastMessage {ToastStyle::info, QStringLiteral("Short")});
    const int oneLine = toast.view()->height();
    toast.setMessage(
        ToastMessage {ToastStyle::info, QString(QStringLiteral("A rather long notice that wraps. ")).repeated(8)});
    EXPECT_GT(toast.view()->height(), oneLine);
    // The shadow's corner, outside the card itself.
    const QPointF corner(toast.view()->width() - 1, toast.view()->height() - 1);
    QMouseEvent press(QEvent::MouseButtonPress, corner, toast.view()->mapToGlobal(corner), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(toast.view(), &press);
    EXPECT_EQ(toast.message(), std::nullopt);
    EXPECT_FALSE(toast.view()->isVisibleTo(&host));
}

TEST(QuietFlowLayoutWidget, SizesByTheProposalAndPlacesRowsTopLeft)
{
    QWidget host;
    auto* flow = new QuietFlowLayoutWidget(&host, 8);
    EXPECT_EQ(flow->sizeFor(120), QSize(0, 0)); // no items
    flow->addWidget(new Box(50, 10));
    flow->addWidget(new Box(60, 20));
    flow->addWidget(new Box(40, 15));
    EXPECT_EQ(flow->sizeFor(120), QSize(118, 20 + 8 + 15));
    EXPECT_EQ(flow->sizeFor(std::nullopt), QSize(166, 20));
    flow->setGeometry(QRect(0, 0, 120, 100));
    EXPECT_EQ(flow->itemAt(1)->geometry(), QRect(58, 0, 60, 20));
    EXPECT_EQ(flow->itemAt(2)->geometry(), QRect(0, 28, 40, 15));

    QWidget other;
    auto* wide = new QuietFlowLayoutWidget(&other, 8);
    wide->addWidget(new Box(200, 10));
    EXPECT_EQ(wide->sizeFor(120).width(), 120); // the proposal, not the item
}

TEST(QuietSectionHeader, TheAddButtonExistsOnlyWithAnActionAndCarriesItsHelp)
{
    QuietSectionHeader header(QStringLiteral("Notebooks"));
    EXPECT_EQ(header.addButton(), nullptr);
    int added = 0;
    header.setOnAdd([&] { ++added; });
    ASSERT_NE(header.addButton(), nullptr);
    EXPECT_EQ(header.addButton()->toolTip(), QString());
    header.setOnAdd([&] { ++added; }, QStringLiteral("New notebook"));
    EXPECT_EQ(header.addButton()->toolTip(), QStringLiteral("New notebook"));
    header.addButton()->click();
    EXPECT_EQ(added, 1);
}

TEST(QuietHoverWidget, HoverFollowsThePointerAndADisabledOneNeverChanges)
{
    QuietHoverWidget row;
    QuietHoverWidget::Hover hover;
    hover.role = QuietHoverRole::chip;
    hover.rest = QColor(10, 20, 30);
    row.setHover(hover);
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&row, &enter);
    EXPECT_TRUE(row.isHovered());
    EXPECT_EQ(row.colors().fill, hover.rest); // a chip keeps its fill
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&row, &leave);
    EXPECT_FALSE(row.isHovered());

    hover.enabled = false;
    row.setHover(hover);
    QApplication::sendEvent(&row, &enter);
    EXPECT_EQ(row.colors(), (QuietHover::Colors {hover.rest, std::nullopt}));
}

// A pane with the dark palette: its pop-up button's open list must be dark too, though the list sets no colour.
TEST(PopUpListScheme, AnOpenListInAPaneTakesThePanesAppearance)
{
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        applyPopUpListScheme(scheme);
        QWidget pane;
        pane.setPalette(quietWidgetPalette(scheme));
        auto* box = new QComboBox(&pane);
        box->addItems({QStringLiteral("Gray"), QStringLiteral("Yellow")});
        box->setFixedWidth(200);
        pane.resize(240, 60);
        pane.show();
        box->showPopup();
        QApplication::processEvents();
        const QImage list = box->view()->window()->grab().toImage();
        box->hidePopup();
        ASSERT_FALSE(list.isNull());
        // The bottom-right corner lies past every row's text: the list's own background.
        const QColor background = list.pixelColor(list.width() - 4, list.height() - 4);
        const QColor paper = quietWidgetPalette(scheme).color(QPalette::Base);
        EXPECT_LT(std::abs(background.lightness() - paper.lightness()), 40)
            << background.name().toStdString() << " against " << paper.name().toStdString();
    }
    QApplication::setPalette(QPalette(), "QMenu");
}
