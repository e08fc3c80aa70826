#include "design/DesktopSymbol.h"

#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

using namespace tollvane;

TEST(DesktopSymbol, ChromeSymbolsFindAnInstalledIconWithoutADesktopTheme)
{
    if (!QDir(QStringLiteral("/usr/share/icons/Adwaita")).exists())
        GTEST_SKIP() << "the Adwaita icon theme is not installed";
    // The sidebar's entries and footer and the settings rail: each draws an icon, not the empty stand-in.
    for (const char* name : {"house", "doc.text", "checkmark.circle", "iphone", "questionmark.circle", "gearshape",
             "person.crop.circle", "mic", "gearshape.2", "questionmark.bubble", "chevron.left"}) {
        const QPixmap pm = DesktopSymbol::pixmap(QString::fromLatin1(name), QColor(0x20, 0x40, 0x60), 16, 1);
        ASSERT_FALSE(pm.isNull()) << name;
        // Tinted: every painted pixel has the colour asked for.
        const QImage image = pm.toImage().convertToFormat(QImage::Format_ARGB32);
        bool painted = false;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) == 255) {
                    painted = true;
                    EXPECT_EQ(QColor(image.pixel(x, y)), QColor(0x20, 0x40, 0x60)) << name;
                }
        EXPECT_TRUE(painted) << name;
    }
    EXPECT_TRUE(DesktopSymbol::pixmap(QStringLiteral("no.such.symbol"), Qt::black, 16, 1).isNull());
}

TEST(DesktopSymbol, ASymbolNoThemeHasFallsBackToItsGlyph)
{
    const QPixmap pm = DesktopSymbol::pixmapOrGlyph(QStringLiteral("no.such.symbol"), QStringLiteral("\u2713"), Qt::red, 11, true);
    ASSERT_FALSE(pm.isNull());
    EXPECT_EQ(pm.size(), QSize(22, 22));
    const QImage image = pm.toImage().convertToFormat(QImage::Format_ARGB32);
    bool painted = false;
    for (int y = 0; y < image.height() && !painted; ++y)
        for (int x = 0; x < image.width() && !painted; ++x)
            painted = qAlpha(image.pixel(x, y)) > 0;
    EXPECT_TRUE(painted);
}
