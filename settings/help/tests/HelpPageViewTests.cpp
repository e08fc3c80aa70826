#include "settings/help/views/HelpPageView.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

QStringList rowNames(const HelpPageView& page, const QString& card)
{
    QStringList names;
    if (QWidget* c = page.findChild<QWidget*>(QStringLiteral("helpCard.") + card))
        for (QWidget* row : c->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (row->objectName().startsWith(QLatin1String("helpRow.")))
                names << row->accessibleName();
    return names;
}

} // namespace

TEST(HelpPageView, MainWindowWiringShowsTwoLinksBothCardsAndTheBar)
{
    int feedback = 0, report = 0, actions = 0, phone = 0;
    HelpPageView::Inputs in;
    in.onSendFeedback = [&] { ++feedback; };
    in.onReportProblem = [&] { ++report; };
    in.onOpenActionItems = [&] { ++actions; };
    in.onOpenPhoneNotes = [&] { ++phone; };
    in.liveBindings = [] {
        return HelpShortcutCatalog::LiveBindings {QStringLiteral("⌥⌘Y"), std::nullopt, QStringLiteral("⌥⌘U")};
    };
    HelpPageView page(in, ColorScheme::light);
    page.resize(1000, 900);
    page.show();

    ASSERT_EQ(page.shownLinks().size(), 2);
    EXPECT_EQ(page.shownLinks()[0].id, QStringLiteral("actionItems"));
    EXPECT_EQ(page.shownLinks()[1].id, QStringLiteral("phoneNotes"));
    EXPECT_TRUE(page.showsStuckBar());
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("helpStatus")), nullptr);

    const QStringList shortcuts = rowNames(page, QStringLiteral("shortcuts"));
    ASSERT_EQ(shortcuts.size(), 13) << shortcuts.join(u'|').toStdString();
    EXPECT_EQ(shortcuts[0], QStringLiteral("Dictate Ctrl+Alt+Y"));
    EXPECT_EQ(shortcuts[1], QStringLiteral("Quick capture to the vault Ctrl+Alt+U")) << "the cleared meeting key has no row";
    EXPECT_TRUE(shortcuts.contains(QStringLiteral("New subfolder Ctrl+Alt+Shift+N")));
    EXPECT_TRUE(shortcuts.contains(QStringLiteral("Settings Ctrl+,")));
    EXPECT_EQ(rowNames(page, QStringLiteral("markdown")).size(), 9);

    for (const char* name : {"helpLink.actionItems", "helpLink.phoneNotes", "helpSendFeedback", "helpReportProblem"}) {
        auto* b = page.findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr) << name;
        b->click();
    }
    EXPECT_EQ(std::tuple(feedback, report, actions, phone), std::tuple(1, 1, 1, 1));
}

TEST(HelpPageView, StatusAndDocsLinkAndWhatIsLeftOut)
{
    QUrl opened;
    HelpPageView::Inputs in;
    in.docsURL = QUrl(QStringLiteral("https://docs.example.org/help"));
    in.openURL = [&](const QUrl& url) { opened = url; };
    in.statusText = QStringLiteral("  All systems normal \n");
    HelpPageView page(in, ColorScheme::dark);
    ASSERT_EQ(page.shownLinks().size(), 1);
    page.findChild<QPushButton*>(QStringLiteral("helpLink.docs"))->click();
    EXPECT_EQ(opened, *in.docsURL);
    EXPECT_TRUE(page.showsStuckBar());
    auto* status = page.findChild<QLabel*>(QStringLiteral("helpStatus"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), QStringLiteral("Status: All systems normal"));
    EXPECT_EQ(page.findChild<QPushButton*>(QStringLiteral("helpSendFeedback")), nullptr);

    HelpPageView::Inputs blank;
    blank.statusText = QStringLiteral(" \n\t ");
    HelpPageView bare(blank, ColorScheme::light);
    EXPECT_FALSE(bare.showsStuckBar());
    EXPECT_TRUE(bare.shownLinks().isEmpty());
    EXPECT_EQ(bare.findChild<QWidget*>(QStringLiteral("helpStuckBar")), nullptr);
    EXPECT_EQ(bare.findChild<QWidget*>(QStringLiteral("helpQuickLinks")), nullptr);
}
