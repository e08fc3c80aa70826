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
    // A driver's once-made state, allocated by a library unloaded before the report; beside it, a leak of ours.
    const QString unloaded = QStringLiteral("==4711==ERROR: LeakSanitizer: detected memory leaks\n"
                                            "\n"
                                            "Direct leak of 128 byte(s) in 1 object(s) allocated from:\n"
                                            "    #0 0x7f23 in __interceptor_realloc asan_malloc_linux.cpp:85\n"
                                            "    #1 0x7f24  (<unknown module>)\n"
                                            "    #2 0x7f25  (<unknown module>)\n"
                                            "\n");
    const QString ours = QStringLiteral("Direct leak of 24 byte(s) in 1 object(s) allocated from:\n"
                                        "    #0 0x7f23 in operator new(unsigned long) asan_new_delete.cpp:95\n"
                                        "    #1 0x7f24  (<unknown module>)\n"
                                        "    #2 0x55 in TollvaneApp::start() app/TollvaneApp.cpp:152\n"
                                        "\n");
    const QString summary = QStringLiteral("SUMMARY: AddressSanitizer: 152 byte(s) leaked in 2 allocation(s).");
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
        {"leaks of an unloaded library alone", log + unloaded + summary + QStringLiteral("\n") + log, {}},
        {"an unloaded library's leak beside one of ours", log + unloaded + ours + summary + QStringLiteral("\n"),
            unloaded + ours + summary},
        {"a leak whose frames were cut off", log + unloaded.left(unloaded.indexOf(QLatin1String("    #1"))) + summary,
            unloaded.left(unloaded.indexOf(QLatin1String("    #1"))) + summary},
    };
    for (const auto& row : rows)
        EXPECT_EQ(sanitizerReports(row.output), row.reports) << row.name;
}
