#include "meetings/recorder/PreviewStandIn.h"

#include <gtest/gtest.h>

using namespace tollvane;

TEST(PreviewStandIn, LeavesOutTheFarSidesRunsAndKeepsTheUsersWords)
{
    const struct {
        const char* mic;
        const char* far;
        const char* kept;
    } cases[] = {
        {"please send the quarterly report we will review the budget numbers", "Please send the quarterly report.",
            "we will review the budget numbers"},
        {"we will send it to the team", "the garden needs water", "we will send it to the team"},
        {"we will review the budget and the report", "the report", "we will review the budget and the report"},
        {"please send the report", "please send the report", ""},
        {"my own words", "", "my own words"},
        {"", "their words", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PreviewStandIn::withoutFarWords(QString::fromUtf8(c.mic), QString::fromUtf8(c.far)),
            QString::fromUtf8(c.kept))
            << c.mic;
}
