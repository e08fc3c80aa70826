#include "cleanup/CleanupIntensity.h"
#include "cleanup/CleanupOutputSanitizer.h"
#include "testing/QtPrinters.h"

#include <gtest/gtest.h>

using namespace tollvane;

TEST(CleanupOutputSanitizer, EnforcesTheDashBan)
{
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"No dashes  here - really.", "No dashes  here - really."}, {"pages 10–12", "pages 10-12"},
        {"10 – 12", "10-12"}, {"— Opening line\nnext", "Opening line\nnext"},
        {"closing line —\nnext", "closing line\nnext"},
        {"line one\n— line two —\nline three", "line one\nline two\nline three"},
        {"We agreed — finally — to ship", "We agreed, finally, to ship"}, {"text, — more", "text, more"},
        {"5—7", "5, 7"}, {"a—b  and  c", "a, b and c"}, {"A\r\n— B", "A\r\nB"},
        {"٣–٥", "٣-٥"}, // Arabic-Indic digits are digits
    };
    for (const auto& [in, expected] : cases)
        EXPECT_EQ(CleanupOutputSanitizer::enforceEmDashBan(QString::fromUtf8(in)), QString::fromUtf8(expected)) << in;
}

TEST(CleanupIntensity, RawValuesAreExact)
{
    EXPECT_EQ(cleanupIntensityFromRaw("light"), CleanupIntensity::light);
    EXPECT_EQ(cleanupIntensityFromRaw("Light"), std::nullopt);
    EXPECT_EQ(cleanupIntensityFromRaw(" verbatim"), std::nullopt);
    EXPECT_EQ(allCleanupIntensities(),
        QList<CleanupIntensity>({CleanupIntensity::verbatim, CleanupIntensity::light, CleanupIntensity::standard}));
    for (CleanupIntensity i : allCleanupIntensities())
        EXPECT_EQ(cleanupIntensityFromRaw(toRaw(i)), i);
}
