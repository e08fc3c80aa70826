#include "meetings/finalize/MeetingNotePath.h"
#include "meetings/finalize/MeetingTitlePlan.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tollvane;

TEST(MeetingTitlePlan, CalendarThenModelThenWindowThenMeeting)
{
    struct Case {
        QString llm;
        std::optional<QString> window;
        std::optional<QString> calendar;
        QString title;
    };
    const Case cases[] = {
        {"Roadmap review", "Zoom call", "  Weekly sync  ", "Weekly sync"},
        {"Roadmap review", "Zoom call", "   ", "Roadmap review"},
        {"  Roadmap review ", std::nullopt, std::nullopt, "Roadmap review"},
        // The model's plain "Meeting" in any case falls through to the window, whose spaces stay.
        {"MEETING", "  Design crit ", std::nullopt, "  Design crit "},
        {"meeting", std::nullopt, "", "Meeting"},
        {"", "   ", std::nullopt, "Meeting"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeetingTitlePlan::decide(c.llm, c.window, c.calendar), c.title) << c.llm.toStdString();
}

TEST(MeetingNotePath, ReadsTheSessionStampOnlyInsideALeadingFrontmatter)
{
    struct Case {
        QString note;
        QString id;
    };
    const Case cases[] = {
        {"---\ntitle: \"a\"\nsession: 101010-abcd\n---\n", "101010-abcd"},
        {"---\nsession:101010-abcd\n---\n", "101010-abcd"},
        {"---\nsession:   \t101010-abcd  \n---\n", "101010-abcd"},
        {"---\nsession:\n---\n", ""},
        {"\n---\nsession: 101010-abcd\n---\n", ""}, // a blank line before the frontmatter
        {"---\ntitle: \"a\"\n---\nsession: 101010-abcd\n", ""}, // below the closing line
        {"---\n Session: 101010-abcd\n---\n", ""},
        {"no frontmatter", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeetingNotePath::stampedSessionID(c.note), c.id) << c.note.toStdString();
}
