#include "design/ActiveLineTypingFont.h"
#include "design/FontResolution.h"
#include "services/ShellLog.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QTextCharFormat>
#include <gtest/gtest.h>
#include <mutex>

using namespace tollvane;

namespace {

// Design reaches the application log through the shell's hook: this keeps what it writes while a test runs,
// one line each, as the log has them.
class LogCapture {
public:
    LogCapture()
    {
        ShellLog::install(
            [this](const QString& line) {
                std::lock_guard lock(m_mutex);
                m_text += line + u'\n';
            },
            [] {});
    }
    ~LogCapture() { ShellLog::install(nullptr, nullptr); }
    QString text()
    {
        std::lock_guard lock(m_mutex);
        return m_text;
    }

private:
    std::mutex m_mutex;
    QString m_text;
};

const QString kPrefix = QStringLiteral("\u26A0\uFE0F Qt's font lookup returned no font; ");

} // namespace

TEST(ActiveLineTypingFont, HeadingLevelByLeadingHashMarks)
{
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"", std::nullopt},
        {"   \t", std::nullopt},
        {"#", std::nullopt},
        {"#word", std::nullopt},
        {"# Title", 1},
        {"## Title", 2},
        {"### Title", 3},
        {"#### Title", std::nullopt},
        {"  # Title", 1},
        {"\t## Title", 2},
        {"# ", 1},
        {"### Title\n", 3},
        {"\u00A0\u2028## nbsp", 2},
        {"##Title", std::nullopt},
        {"text # not", std::nullopt},
    };
    for (const auto& [line, level] : cases)
        EXPECT_EQ(ActiveLineTypingFont::headingLevel(QString::fromUtf8(line)), level) << line;
}

TEST(FontResolution, ShortestDecimalReadsBackAsTheSameDouble)
{
    const std::pair<double, const char*> cases[] = {
        {9.890625, "9.890625"},
        {16, "16.0"},
        {9.5, "9.5"},
        {0.1, "0.1"},
        {0, "0.0"},
        {1e16, "1e+16"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(FontResolution::shortestDecimal(value), QLatin1String(text)) << text;
}

TEST(FontResolution, WidthMeasuresWithTheFontOrFallsBackPerCodeUnit)
{
    LogCapture log;
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    EXPECT_EQ(FontResolution::width(QString(), mono, 9.890625), 0);
    EXPECT_DOUBLE_EQ(FontResolution::width(QStringLiteral("abc"), mono, 9.890625),
        QFontMetricsF(mono).horizontalAdvance(QStringLiteral("abc")));

    const QString line = kPrefix
        + QStringLiteral("measuring at the nominal 9.5pt advance instead\n");
    EXPECT_DOUBLE_EQ(FontResolution::width(QStringLiteral("abcde"), std::nullopt, 9.5), 47.5);
    EXPECT_DOUBLE_EQ(FontResolution::width(QStringLiteral("😀"), std::nullopt, 9.5), 19); // two code units
    EXPECT_EQ(FontResolution::width(QString(), std::nullopt, 16), 0);
    EXPECT_EQ(log.text().count(line), 2);
    EXPECT_TRUE(log.text().contains(QStringLiteral("measuring at the nominal 16.0pt advance instead\n")));
}

TEST(FontResolution, AddFontWithoutAFontLeavesEveryAttributeAndLogsTheRange)
{
    LogCapture log;
    QFont serif(QStringLiteral("DejaVu Serif"), 14);
    QList<QTextLayout::FormatRange> formats;
    FontResolution::addFont(serif, formats, 0, 10);
    ASSERT_EQ(formats.size(), 1);
    EXPECT_EQ(formats[0].start, 0);
    EXPECT_EQ(formats[0].length, 10);
    EXPECT_EQ(formats[0].format.font(), serif);

    const QList<QTextLayout::FormatRange> kept = formats;
    FontResolution::addFont(std::nullopt, formats, 3, 4);
    EXPECT_EQ(formats, kept);
    EXPECT_TRUE(log.text().contains(kPrefix
        + QStringLiteral("skipping the .font attribute write over {3, 4}\n")));
}

TEST(FontResolution, TextAttributesHoldTheFontAndColourOrTheColourAlone)
{
    LogCapture log;
    const QColor colour(0x14, 0x14, 0x14);
    const QTextCharFormat withoutFont = FontResolution::textAttributes(std::nullopt, colour);
    EXPECT_EQ(withoutFont.properties().keys(), QList<int> {QTextFormat::ForegroundBrush});
    EXPECT_EQ(withoutFont.foreground().color(), colour);
    EXPECT_TRUE(log.text().contains(kPrefix
        + QStringLiteral("installing the base attributes without a .font entry\n")));

    const QFont font(QStringLiteral("DejaVu Sans"), 30, QFont::DemiBold);
    const QTextCharFormat withFont = FontResolution::textAttributes(font, colour);
    EXPECT_EQ(withFont.font(), font);
    EXPECT_EQ(withFont.foreground().color(), colour);
    QTextCharFormat fontOnly;
    fontOnly.setFont(font);
    for (int key : withFont.properties().keys())
        EXPECT_TRUE(key == QTextFormat::ForegroundBrush || fontOnly.hasProperty(key)) << key;
}
