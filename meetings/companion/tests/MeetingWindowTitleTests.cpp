#include "meetings/companion/MeetingWindowTitle.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tollvane;

TEST(MeetingWindowTitle, StripsCallDecorationsAndRefusesTitlesThatNameNoMeeting)
{
    struct Case {
        std::optional<QString> title;
        QString appName;
        std::optional<QString> cleaned;
    };
    const Case cases[] = {
        {"Weekly sync - Google Meet", "Google Chrome", "Weekly sync"},
        {"weekly sync - GOOGLE MEET", "Google Chrome", "weekly sync"},
        {"Meet - abc-defg-hij", "Google Chrome", "abc-defg-hij"},
        {"Zoom Meeting", "zoom.us", std::nullopt},
        {"  zoom meeting  ", "zoom.us", std::nullopt},
        // " - Zoom" is removed before "Zoom Meeting" is looked for.
        {"Weekly sync - Zoom Meeting", "zoom.us", "Weekly sync Meeting"},
        {"Planning | Microsoft Teams", "Microsoft Teams", "Planning"},
        {"Microsoft Teams", "Microsoft Teams", std::nullopt},
        {"SLACK", "Slack", std::nullopt},
        {"Huddle", "Slack", std::nullopt},
        {"Huddle with design", "Slack", "Huddle with design"},
        {" \n \n", "Slack", std::nullopt},
        {std::nullopt, "Slack", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeetingWindowTitle::clean(c.title, c.appName), c.cleaned) << c.title.value_or("(none)").toStdString();
}
