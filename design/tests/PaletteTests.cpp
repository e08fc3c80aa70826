#include "design/AccentDarkVariant.h"
#include "design/Brand.h"
#include "design/Brutal.h"
#include "design/Pal.h"
#include "design/QuietPal.h"
#include "design/QuietTokens.h"

#include <QImage>
#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

// "RRGGBB@alpha" of a colour, alpha to two decimals, so a failing case prints readably.
std::string describe(const QColor& c)
{
    return QStringLiteral("%1@%2")
        .arg(c.rgb() & 0xFFFFFF, 6, 16, QLatin1Char('0'))
        .arg(c.alphaF(), 0, 'f', 2)
        .toUpper()
        .toStdString();
}

std::string hex(quint32 rgb, double alpha = 1.0)
{
    return QStringLiteral("%1@%2").arg(rgb, 6, 16, QLatin1Char('0')).arg(alpha, 0, 'f', 2).toUpper().toStdString();
}

} // namespace

TEST(Brand, ColoursAreTheirOpaqueHexValues)
{
    const std::pair<const QColor&, quint32> cases[] = {
        {Brand::yellow(), 0xFFC300},
        {Brand::ink(), 0x141414},
        {Brand::paper(), 0xFFFDF7},
        {Brand::pond(), 0x2E86DE},
        {Brand::sky(), 0x7CC4F2},
        {Brand::coral(), 0xFF5A5F},
        {Brand::mint(), 0x3DD68C},
        {Brand::grape(), 0xB08CFF},
        {Brand::gray(), 0x787878},
        {Brand::mintRampLight1(), 0xBDEBD3},
    };
    for (const auto& [colour, rgb] : cases) {
        EXPECT_EQ(describe(colour), hex(rgb));
        EXPECT_EQ(colour.spec(), QColor::Rgb);
    }
    EXPECT_EQ(&Brand::yellow(), &Brand::yellow()); // created once, shared
}

TEST(AccentDarkVariant, PastelOfTheWorkedValues)
{
    const std::pair<quint32, quint32> cases[] = {
        {0xFFC300, 0xFFD54D}, {0x2E86DE, 0x65A5E4}, {0x7CC4F2, 0xA1D4F4}, {0xFF5A5F, 0xFF8C8F}, {0x3DD68C, 0x6FDDA8},
        {0xB08CFF, 0xC8AFFF}, {0xFF0000, 0xFF4D4D}, {0x00FF00, 0x4DFF4D}, {0x0000FF, 0x4D4DFF}, {0x000000, 0x2E2E2E},
        {0xFFFFFF, 0xFFFFFF}, {0x808080, 0x979797}, {0x141414, 0x3E3E3E},
        {0xAB2E86DE, 0x65A5E4}, // the top byte is ignored
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(AccentDarkVariant::pastel(in), out) << std::hex << in;
}

TEST(AccentDarkVariant, RgbToHsbEdges)
{
    for (double grey : {0.0, 0.25, 0.5, 1.0}) {
        const auto hsb = AccentDarkVariant::rgbToHSB(grey, grey, grey);
        EXPECT_EQ(hsb.h, 0);
        EXPECT_EQ(hsb.s, 0);
        EXPECT_EQ(hsb.v, grey);
    }
    EXPECT_EQ(AccentDarkVariant::rgbToHSB(1, 0, 0).h, 0);
    const auto coral = AccentDarkVariant::rgbToHSB(1, 90.0 / 255, 95.0 / 255);
    EXPECT_NEAR(coral.h, 358.18, 0.005);
    EXPECT_NEAR(AccentDarkVariant::rgbToHSB(0, 1, 0).h, 120, 1e-9);
    EXPECT_NEAR(AccentDarkVariant::rgbToHSB(0, 0, 1).h, 240, 1e-9);
    // more blue than green, max red: never a negative hue
    for (double b = 0.01; b < 1; b += 0.07)
        EXPECT_GE(AccentDarkVariant::rgbToHSB(1, 0, b).h, 0);
}

TEST(AccentDarkVariant, HsbToRgbOutsideTheSectorsGivesTheGrey)
{
    for (double h : {360.0, 400.0, -1.0, std::nan("")}) {
        const auto rgb = AccentDarkVariant::hsbToRGB(h, 0.5, 0.8);
        EXPECT_DOUBLE_EQ(rgb.r, 0.4) << h;
        EXPECT_DOUBLE_EQ(rgb.g, 0.4) << h;
        EXPECT_DOUBLE_EQ(rgb.b, 0.4) << h;
    }
    const auto yellowish = AccentDarkVariant::hsbToRGB(60, 1, 1);
    EXPECT_DOUBLE_EQ(yellowish.r, 1);
    EXPECT_DOUBLE_EQ(yellowish.g, 1);
    EXPECT_DOUBLE_EQ(yellowish.b, 0);
}

TEST(Pal, RolesOfBothAppearances)
{
    const Pal light(ColorScheme::light);
    const Pal dark(ColorScheme::dark);
    const struct {
        const char* role;
        const QColor& light;
        quint32 lightRgb;
        double lightAlpha;
        const QColor& dark;
        quint32 darkRgb;
        double darkAlpha;
    } cases[] = {
        {"canvas", light.canvas, 0xFFFDF7, 1, dark.canvas, 0x14130C, 1},
        {"panel", light.panel, 0xFFFFFF, 1, dark.panel, 0x232220, 1},
        {"ink", light.ink, 0x141414, 1, dark.ink, 0xFFFDF7, 1},
        {"soft", light.soft, 0x4A4844, 1, dark.soft, 0xB8B4A8, 1},
        {"faint", light.faint, 0x6F6B63, 1, dark.faint, 0x969186, 1},
        {"panelSub", light.panelSub, 0xFAFAF7, 1, dark.panelSub, 0x1E1D1A, 1},
        {"keyline", light.keyline, 0x141414, 0.14, dark.keyline, 0xFFFDF7, 0.14},
        {"hairline", light.hairline, 0x141414, 0.08, dark.hairline, 0xFFFDF7, 0.08},
        {"paper", light.paper, 0xFFFFFC, 1, dark.paper, 0x232220, 1},
        {"chrome", light.chrome, 0xF5F5F2, 1, dark.chrome, 0x1A1916, 1},
        {"chromeHigh", light.chromeHigh, 0xEFEDE6, 1, dark.chromeHigh, 0x211F1C, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(c.light), hex(c.lightRgb, c.lightAlpha)) << c.role;
        EXPECT_EQ(describe(c.dark), hex(c.darkRgb, c.darkAlpha)) << c.role;
    }
    EXPECT_NE(light.panel, light.paper);
    EXPECT_EQ(dark.panel, dark.paper);
}

TEST(QuietPal, RolesOfBothAppearances)
{
    const QuietPal light(ColorScheme::light);
    const QuietPal dark(ColorScheme::dark);
    const struct {
        const char* role;
        const QColor& light;
        quint32 lightRgb;
        double lightAlpha;
        const QColor& dark;
        quint32 darkRgb;
        double darkAlpha;
    } cases[] = {
        {"canvas", light.canvas, 0xFFFDF7, 1, dark.canvas, 0x14130C, 1},
        {"chrome", light.chrome, 0xF5F5F2, 1, dark.chrome, 0x1A1916, 1},
        {"chromeHigh", light.chromeHigh, 0xEFEDE6, 1, dark.chromeHigh, 0x211F1C, 1},
        {"panel", light.panel, 0xFFFFFF, 1, dark.panel, 0x232220, 1},
        {"panelSub", light.panelSub, 0xFAFAF7, 1, dark.panelSub, 0x1E1D1A, 1},
        {"paper", light.paper, 0xFFFFFC, 1, dark.paper, 0x232220, 1},
        {"ink", light.ink, 0x141414, 1, dark.ink, 0xFFFDF7, 1},
        {"soft", light.soft, 0x4A4844, 1, dark.soft, 0xB8B4A8, 1},
        {"faint", light.faint, 0x6F6B63, 1, dark.faint, 0x969186, 1},
        {"placeholder", light.placeholder, 0xA6A6A4, 1, dark.placeholder, 0x777572, 1},
        {"hairline", light.hairline, 0x141414, 0.08, dark.hairline, 0xFFFDF7, 0.08},
        {"keyline", light.keyline, 0x141414, 0.14, dark.keyline, 0xFFFDF7, 0.14},
        {"mint", light.mint, 0x2D9E68, 1, dark.mint, 0x3DD68C, 1},
        {"yellow", light.yellow, 0xFFC300, 1, dark.yellow, 0xFFC300, 1},
        {"pond", light.pond, 0x2E86DE, 1, dark.pond, 0x2E86DE, 1},
        {"sky", light.sky, 0x7CC4F2, 1, dark.sky, 0x7CC4F2, 1},
        {"coral", light.coral, 0xFF5A5F, 1, dark.coral, 0xFF5A5F, 1},
        {"grape", light.grape, 0xB08CFF, 1, dark.grape, 0xB08CFF, 1},
        {"mintDim", light.mintDim, 0x1B5C3D, 1, dark.mintDim, 0x1B5C3D, 1},
        {"activeNavWash", light.activeNavWash, 0xFFC300, 0.11, dark.activeNavWash, 0xFFC300, 0.11},
        {"activeNavText", light.activeNavText, 0x141414, 1, dark.activeNavText, 0xFFC300, 1},
        {"homeCoral", light.homeCoral, 0xE5484D, 1, dark.homeCoral, 0xFF5A5F, 1},
        {"homeSelectionWash", light.homeSelectionWash, 0xFFC300, 0.14, dark.homeSelectionWash, 0xFFC300, 0.08},
        {"homeBarOff", light.homeBarOff, 0x141414, 0.14, dark.homeBarOff, 0xFFFDF7, 0.16},
        {"homeFocusGlow", light.homeFocusGlow, 0xFFC300, 0.16, dark.homeFocusGlow, 0xFFC300, 0.16},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(c.light), hex(c.lightRgb, c.lightAlpha)) << c.role;
        EXPECT_EQ(describe(c.dark), hex(c.darkRgb, c.darkAlpha)) << c.role;
    }
}

TEST(QuietTokens, PalettesCompareFieldByFieldAlphasIncluded)
{
    EXPECT_EQ(QuietTokens::light, QuietTokens::light);
    EXPECT_NE(QuietTokens::light, QuietTokens::dark);
    QuietTokens::Palette almost = QuietTokens::light;
    almost.keyline.alpha = 0.15;
    EXPECT_NE(almost, QuietTokens::light);
    almost = QuietTokens::light;
    almost.mint = 0x3DD68C;
    EXPECT_NE(almost, QuietTokens::light);

    const QColor mint = QuietPal(ColorScheme::light).mint;
    EXPECT_DOUBLE_EQ(mint.redF() * 255, 45);
    EXPECT_DOUBLE_EQ(mint.greenF() * 255, 158);
    EXPECT_DOUBLE_EQ(mint.blueF() * 255, 104);
}

namespace {

QImage render(const Brutal& b, QSize size, QRectF rect, QColor content = Qt::transparent)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    b.behind(p, rect);
    if (content.alpha())
        p.fillRect(rect.adjusted(6, 6, -6, -6), content);
    b.over(p, rect);
    return image;
}

} // namespace

TEST(Brutal, FaceBorderInsideAndHardShadowAtTheOffset)
{
    const Brutal shadowed {Brutal::Shape {Brutal::Shape::Kind::roundedRectangle, 12}, Brand::yellow(), 4, Brand::ink()};
    const QImage image = render(shadowed, QSize(120, 80), QRectF(10, 10, 80, 40), Brand::pond());
    EXPECT_EQ(image.pixelColor(50, 30).rgb(), Brand::pond().rgb()); // content over the face
    EXPECT_EQ(image.pixelColor(50, 14).rgb(), Brand::yellow().rgb()); // face
    EXPECT_EQ(image.pixelColor(50, 11).rgb(), Brand::ink().rgb()); // border, inside the outline
    EXPECT_EQ(image.pixelColor(50, 52).rgb(), Brand::ink().rgb()); // shadow below
    EXPECT_EQ(image.pixelColor(92, 30).rgb(), Brand::ink().rgb()); // shadow to the right
    EXPECT_EQ(image.pixelColor(50, 8).alpha(), 0); // nothing above
    EXPECT_EQ(image.pixelColor(8, 30).alpha(), 0); // nothing to the left

    // offset 0: the shadow hides behind the face and nothing reaches outside the shape
    const Brutal flat {Brutal::Shape {Brutal::Shape::Kind::capsule, 0}, Brand::mint(), 0, Brand::ink()};
    const QImage f = render(flat, QSize(120, 80), QRectF(10, 10, 80, 40));
    for (int x = 0; x < 120; ++x) {
        EXPECT_EQ(f.pixelColor(x, 9).alpha(), 0) << x;
        EXPECT_EQ(f.pixelColor(x, 50).alpha(), 0) << x;
    }
    EXPECT_EQ(f.pixelColor(91, 30).alpha(), 0);
    EXPECT_EQ(f.pixelColor(50, 30).rgb(), Brand::mint().rgb());
}
