#include "copilot/panel/CopilotPanelController.h"
#include "copilot/views/CopilotHistoryList.h"
#include "copilot/views/CopilotPanelView.h"

#include "testing/TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace tollvane;
using Action = CopilotHistoryDelegate::Action;

namespace {

// A controller whose shelf holds chats updated today and yesterday; no agent is ever asked.
struct HistoryRig {
    double now = double(QDateTime::currentSecsSinceEpoch() - 978307200);
    CopilotPanelController controller{
        [](CopilotAgentEngine::Request, CopilotTurnContext c, CopilotPanelController::Done) { return c.cancellation; },
        [this] { return now; }};

    void add(const QString& id, double updatedAt, std::optional<QString> title = std::nullopt)
    {
        CopilotSession s;
        s.id = id;
        s.createdAt = s.updatedAt = updatedAt;
        s.appendUser(QStringLiteral("hello"), id + QStringLiteral("-u"));
        s.title = title; // the first prompt would have named it
        controller.shelf().park(s);
    }
    QStringList rows(const CopilotHistoryModel& model) const
    {
        QStringList out;
        for (int i = 0; i < model.rowCount(); ++i) {
            const QModelIndex at = model.index(i);
            QString text = at.data().toString();
            if (at.data(CopilotHistoryModel::ArchivedRole).toBool())
                text += QStringLiteral(" [Archived]");
            out << text;
        }
        return out;
    }
};

void pressReturn(QWidget* w)
{
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(w, &down);
}

} // namespace

TEST(CopilotHistoryList, DaysRenameArchiveAndDelete)
{
    HistoryRig rig;
    bool restored = false;
    CopilotHistoryList list(rig.controller, ColorScheme::light, [&] { restored = true; });
    EXPECT_EQ(list.model()->rowCount(), 0);
    rig.controller.shelf().setPendingDeletion(QStringLiteral("X"));
    EXPECT_FALSE(list.deleteBar()->isHidden()) << "the bar shows under the empty state too";
    rig.controller.shelf().setPendingDeletion(std::nullopt);

    rig.add(QStringLiteral("A"), rig.now - 86400, QStringLiteral("Yesterday's chat"));
    rig.add(QStringLiteral("B"), rig.now - 10);
    rig.add(QStringLiteral("C"), rig.now - 20, QStringLiteral("Budget"));
    EXPECT_EQ(rig.rows(*list.model()),
        (QStringList{QStringLiteral("Today"), QStringLiteral("New chat"), QStringLiteral("Budget"),
            QStringLiteral("Yesterday"), QStringLiteral("Yesterday's chat")}));

    // Rename: the field starts from the title ("New chat" for none); another row's pencil drops unsaved text.
    list.choose(Action::rename, QStringLiteral("B"));
    ASSERT_TRUE(list.renameField());
    EXPECT_EQ(list.renameField()->text(), QStringLiteral("New chat"));
    list.renameField()->setText(QStringLiteral("Never saved"));
    list.choose(Action::rename, QStringLiteral("C"));
    EXPECT_EQ(list.renamingID(), QStringLiteral("C"));
    EXPECT_EQ(list.renameField()->text(), QStringLiteral("Budget"));
    list.renameField()->setText(QStringLiteral("  Zürich budget  "));
    pressReturn(list.renameField());
    EXPECT_EQ(list.renamingID(), std::nullopt);
    EXPECT_EQ(rig.controller.shelf().session(QStringLiteral("C"))->title, QStringLiteral("Zürich budget"));
    EXPECT_EQ(rig.controller.shelf().session(QStringLiteral("B"))->title, std::nullopt);
    list.choose(Action::rename, QStringLiteral("C"));
    list.renameField()->setText(QStringLiteral("   "));
    pressReturn(list.renameField());
    EXPECT_EQ(rig.controller.shelf().session(QStringLiteral("C"))->title, QStringLiteral("Zürich budget"))
        << "a blank name leaves the title";

    // Archive stays in its day with the badge; the same action takes it back.
    list.choose(Action::archive, QStringLiteral("A"));
    EXPECT_EQ(rig.rows(*list.model()).last(), QStringLiteral("Yesterday's chat [Archived]"));
    list.choose(Action::archive, QStringLiteral("A"));
    EXPECT_EQ(rig.rows(*list.model()).last(), QStringLiteral("Yesterday's chat"));

    // Delete: the last trash wins, Cancel deletes nothing, "Delete chat" deletes only the marked chat.
    list.choose(Action::remove, QStringLiteral("A"));
    list.choose(Action::remove, QStringLiteral("B"));
    EXPECT_FALSE(list.deleteBar()->isHidden());
    list.cancelButton()->click();
    EXPECT_TRUE(list.deleteBar()->isHidden());
    EXPECT_EQ(rig.controller.shelf().sessions().size(), 3);
    list.choose(Action::remove, QStringLiteral("A"));
    list.choose(Action::remove, QStringLiteral("B"));
    list.deleteButton()->click();
    EXPECT_TRUE(list.deleteBar()->isHidden());
    EXPECT_FALSE(rig.controller.shelf().session(QStringLiteral("B")));
    EXPECT_TRUE(rig.controller.shelf().session(QStringLiteral("A")));

    // Opening a chat always hands back to the panel.
    list.choose(Action::open, QStringLiteral("A"));
    EXPECT_TRUE(restored);
    EXPECT_EQ(rig.controller.session().id, QStringLiteral("A"));
}

TEST(CopilotHistoryList, ThePanelTogglesItAndOpeningAChatReturnsToTheTranscript)
{
    HistoryRig rig;
    rig.add(QStringLiteral("A"), rig.now - 5, QStringLiteral("Earlier"));
    CopilotPanelView panel(rig.controller, ColorScheme::dark, true);
    EXPECT_FALSE(panel.history());
    panel.historyButton()->click();
    ASSERT_TRUE(panel.history());
    panel.history()->choose(Action::rename, QStringLiteral("A"));
    panel.historyButton()->click();
    panel.historyButton()->click();
    ASSERT_TRUE(panel.history());
    EXPECT_EQ(panel.history()->renamingID(), std::nullopt) << "shown again, no row is in rename mode";
    panel.history()->choose(Action::open, QStringLiteral("A"));
    EXPECT_FALSE(panel.history());
    EXPECT_EQ(rig.controller.session().title, QStringLiteral("Earlier"));
}

// A chats file that does not read is set aside: History says so, with the name it was kept under, the first time
// it shows, and not again.
TEST(CopilotHistoryList, ADamagedChatsFileSetAsideIsSaidOnce)
{
    HistoryRig rig;
    const QString dir = test::makeTempDir(QStringLiteral("history-aside"));
    const QString vault = dir + QStringLiteral("/Vault");
    const QString path = dir + u'/' + CopilotSessionStore::relativePath(vault);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"version\":1,");
    file.close();
    rig.controller.shelf().attach(CopilotSessionStore::onDisk(dir, vault));
    // As narrow as the panel beside the content gets: the long name wraps rather than being cut.
    CopilotPanelView panel(rig.controller, ColorScheme::light, true);
    panel.resize(300, 600);
    panel.show();
    panel.historyButton()->click();
    ASSERT_TRUE(panel.history());
    QLabel* notice = panel.history()->setAsideNotice();
    EXPECT_TRUE(notice->isVisible());
    QApplication::processEvents();
    EXPECT_TRUE(notice->text().remove(QChar(0x200B)).contains(QFileInfo(path).fileName() + QStringLiteral(".unread-")))
        << notice->text().toStdString();
    // Every piece between the places a line may break fits the line.
    const int line = notice->contentsRect().width();
    for (const QString& piece : notice->text().split(QRegularExpression(QStringLiteral("[ \u200B]")), Qt::SkipEmptyParts))
        EXPECT_LE(notice->fontMetrics().horizontalAdvance(piece), line) << piece.toStdString();
    panel.historyButton()->click();
    panel.historyButton()->click();
    ASSERT_TRUE(panel.history());
    EXPECT_FALSE(panel.history()->setAsideNotice()->isVisible());
}
