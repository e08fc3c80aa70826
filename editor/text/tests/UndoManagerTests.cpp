#include "editor/text/UndoManager.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace tollvane;

TEST(UndoManager, GroupsByEventMakeOneStepPerEventLoopTurn)
{
    UndoManager undo;
    std::vector<int> ran;
    for (int i = 1; i <= 3; ++i)
        undo.registerUndo([&ran, i] { ran.push_back(i); });
    EXPECT_EQ(undo.groupingLevel(), 1); // the event's group is still open
    QCoreApplication::processEvents();
    EXPECT_EQ(undo.groupingLevel(), 0);
    EXPECT_EQ(undo.undoCount(), 1);
    undo.undo();
    EXPECT_EQ(ran, (std::vector<int> {3, 2, 1}));
    EXPECT_FALSE(undo.canUndo());
}

TEST(UndoManager, ExplicitGroupsNestIntoOneStep)
{
    UndoManager undo;
    undo.setGroupsByEvent(false);
    std::vector<char> ran;
    undo.beginUndoGrouping();
    undo.registerUndo([&] { ran.push_back('a'); });
    undo.beginUndoGrouping();
    undo.registerUndo([&] { ran.push_back('b'); });
    undo.endUndoGrouping();
    EXPECT_EQ(undo.undoCount(), 0);
    undo.endUndoGrouping();
    EXPECT_EQ(undo.undoCount(), 1);
    undo.registerUndo([&] { ran.push_back('c'); }); // outside any group: a step of its own
    EXPECT_EQ(undo.undoCount(), 2);
    undo.undo();
    undo.undo();
    EXPECT_EQ(ran, (std::vector<char> {'c', 'b', 'a'}));
    undo.endUndoGrouping(); // unmatched: warned, nothing breaks
    EXPECT_EQ(undo.groupingLevel(), 0);
}

TEST(UndoManager, UndoClosesAnOpenTopLevelGroupButNotNestedOnes)
{
    UndoManager undo;
    undo.setGroupsByEvent(false);
    int ran = 0;
    undo.beginUndoGrouping();
    undo.registerUndo([&] { ++ran; });
    undo.beginUndoGrouping();
    undo.undo(); // two levels open: the step is not complete
    EXPECT_EQ(ran, 0);
    undo.endUndoGrouping();
    EXPECT_TRUE(undo.canUndo());
    undo.undo(); // one level open: closed, then undone
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(undo.groupingLevel(), 0);
}

TEST(UndoManager, ActionsRegisteredWhileUndoingBecomeTheRedoStep)
{
    UndoManager undo;
    undo.setGroupsByEvent(false);
    int value = 0;
    std::function<void(int)> set = [&](int v) {
        const int old = value;
        value = v;
        undo.registerUndo([&set, old] { set(old); });
    };
    set(1);
    set(2);
    undo.undo();
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(undo.canRedo());
    undo.redo();
    EXPECT_EQ(value, 2);
    undo.undo();
    undo.undo();
    EXPECT_EQ(value, 0);
    set(5); // a new change drops the redo steps
    EXPECT_FALSE(undo.canRedo());
    undo.disableUndoRegistration();
    set(6);
    undo.enableUndoRegistration();
    EXPECT_EQ(undo.undoCount(), 1);
    undo.removeAllActions();
    EXPECT_FALSE(undo.canUndo());
}
