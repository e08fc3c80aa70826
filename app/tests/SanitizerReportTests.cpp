// What the roads take for a sanitizer's report in the application's output.
#include "testing/SanitizerReport.h"

#include <gtest/gtest.h>

using tollvane::test::sanitizerReports;

TEST(SanitizerReport, FindsEachSanitizersReportToItsSummaryAndNothingInOrdinaryOutput)
{
    const QString asan
        = QStringLiteral("==4711==ERROR: AddressSanitizer: heap-use-after-free on address 0x6020\n"
                         "READ of size 8 at 0x6020 thread T3\n"
                         "    #0 0x55 in SemanticIndexer::run() semantic/SemanticIndexer.cpp:300\n"
                         "SUMMARY: AddressSanitizer: heap-use-after-free semantic/SemanticIndexer.cpp:300");
    const QString leak = QStringLiteral("==4711==ERROR: LeakSanitizer: detected memory leaks\n"
                                        "Direct leak of 64 byte(s) in 1 object(s) allocated from:\n"
                                        "SUMMARY: AddressSanitizer: 64 byte(s) leaked in 1 allocation(s).");
    const QString ubsan
        = QStringLiteral("graph/GraphLayout.cpp:88:17: runtime error: signed integer overflow\n"
                         "    #0 0x55 in GraphLayout::step() graph/GraphLayout.cpp:88\n"
                         "SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior graph/GraphLayout.cpp:88:17");
    const QString log = QStringLiteral("semantic index: 3 rows written\nmain window: showing browser\n");
    const struct {
        const char* name;
        QString output;
        QString reports;
    } rows[] = {
        {"ordinary output", log, {}},
        {"an error named without its marker", QStringLiteral("copilot: AddressSanitizer build, ERROR: none\n"), {}},
        {"a memory error amid the log", log + asan + QStringLiteral("\n==4711==ABORTING\n") + log, asan},
        {"a leak at exit", log + leak + QStringLiteral("\n"), leak},
        {"undefined behaviour, then a leak", ubsan + QStringLiteral("\n") + log + leak,
            ubsan + QStringLiteral("\n\n") + leak},
    };
    for (const auto& row : rows)
        EXPECT_EQ(sanitizerReports(row.output), row.reports) << row.name;
}
