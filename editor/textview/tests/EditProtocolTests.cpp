#include "editor/textview/EditProtocol.h"

#include "editor/text/UndoManager.h"

#include <QApplication>
#include <gtest/gtest.h>

using namespace tollvane;

// The edit protocol over a bare text view, without the editor around it: what it writes back, how it groups
// undo, and the task tick a click or Ctrl+Return asks of it.
TEST(EditProtocol, WritesBackGroupsTypingAndTicksATask)
{
    DropAwareTextView view;
    EditProtocol edits(view);
    QString written;
    edits.writeBack = [&](const QString& text) { written = text; };
    qint64 clock = 1'000'000;
    edits.undoGroupClock = [&] { return clock; };
    edits.reseedFromExternalTextChange(u"- [ ] milk\n"_qs);
    view.setSelectedRange(TextRange(10, 0));

    // Two characters typed in a row are one undo step; a pause of two seconds starts another.
    view.insertText(u"s"_qs);
    clock += 100;
    view.insertText(u"!"_qs);
    EXPECT_EQ(written, u"- [ ] milks!\n"_qs);
    clock += 2000;
    view.insertText(u"?"_qs);
    view.undo();
    EXPECT_EQ(view.string(), u"- [ ] milks!\n"_qs);
    view.undo();
    EXPECT_EQ(view.string(), u"- [ ] milk\n"_qs);

    // The task's line ticks from any offset on it, and its text is written back.
    ASSERT_TRUE(edits.handleCheckboxClick(7));
    EXPECT_EQ(view.string(), u"- [x] milk\n"_qs);
    EXPECT_EQ(written, u"- [x] milk\n"_qs);
    EXPECT_FALSE(edits.handleCheckboxClick(11)) << "the empty last line holds no task";
}
