#include "design/FlowLayout.h"
#include "design/QuietComponents.h"
#include "design/QuietPal.h"

#include <gtest/gtest.h>

using namespace tollvane;

TEST(QuietKeycap, SplitsTheLeadingModifierGlyphsIntoCapsOfTheirOwn)
{
    const struct {
        QString shortcut;
        QStringList caps;
    } cases[] = {
        {QString(), {}},
        {QStringLiteral("\u2318\u21E7K"), {QStringLiteral("\u2318"), QStringLiteral("\u21E7"), QStringLiteral("K")}},
        {QStringLiteral("\u2318Return"), {QStringLiteral("\u2318"), QStringLiteral("Return")}},
        {QStringLiteral("\u2325\u2318"), {QStringLiteral("\u2325"), QStringLiteral("\u2318")}},
        {QStringLiteral("Esc"), {QStringLiteral("Esc")}},
        {QStringLiteral("K\u2318"), {QStringLiteral("K\u2318")}},
        // A modifier glyph with a combining mark is one character that is not a modifier glyph.
        {QStringLiteral("\u2318\u0301X"), {QStringLiteral("\u2318\u0301X")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuietKeycap::split(c.shortcut), c.caps) << c.shortcut.toStdString();
}

TEST(QuietFlowLayout, BreaksRowsFirstFitWithAnExactFitStillFitting)
{
    using Rows = QList<QList<int>>;
    EXPECT_EQ(QuietFlowLayout::lines({50, 60, 40}, 120, 8), (Rows {{0, 1}, {2}}));
    EXPECT_EQ(QuietFlowLayout::lines({50, 60, 40}, 118, 8), (Rows {{0, 1}, {2}}));
    EXPECT_EQ(QuietFlowLayout::lines({50, 60, 40}, 117, 8), (Rows {{0}, {1, 2}}));
    EXPECT_EQ(QuietFlowLayout::lines({10, 200, 10}, 120, 8), (Rows {{0}, {1}, {2}}));
    EXPECT_EQ(QuietFlowLayout::lines({10, 200, 10}, qInf(), 8), (Rows {{0, 1, 2}}));
    EXPECT_EQ(QuietFlowLayout::lines({}, 120, 8), Rows {});
}

TEST(QuietHover, EachRoleColoursItsHoverAndNothingChangesWhenDisabled)
{
    const QColor rest(1, 2, 3);
    const QColor restText(4, 5, 6);
    for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        const QuietPal pal(scheme);
        using R = QuietHoverRole;
        using C = QuietHover::Colors;
        EXPECT_EQ(QuietHover::colors(R::chip, scheme, true, true, rest, restText, false), (C {rest, pal.ink}));
        EXPECT_EQ(
            QuietHover::colors(R::pill, scheme, true, true, rest, std::nullopt, false), (C {pal.chromeHigh, pal.ink}));
        EXPECT_EQ(QuietHover::colors(R::row, scheme, true, true, rest, std::nullopt, false),
            (C {pal.chromeHigh, std::nullopt})); // keeps the inherited text colour
        EXPECT_EQ(QuietHover::colors(R::card, scheme, true, true, rest, restText, true), (C {pal.chromeHigh, pal.ink}));
        EXPECT_EQ(QuietHover::colors(R::primary, scheme, true, true, rest, restText, false).fill, QColor(0xFFD040));
        EXPECT_EQ(QuietHover::colors(R::secondary, scheme, true, true, rest, restText, false).fill,
            scheme == ColorScheme::dark ? QColor(0x2A2824) : QColor(0xE6E3DA));
        for (const auto role : {R::row, R::card, R::pill, R::chip, R::primary, R::secondary}) {
            EXPECT_EQ(QuietHover::colors(role, scheme, true, false, rest, restText, true), (C {rest, restText}));
            EXPECT_EQ(QuietHover::colors(role, scheme, false, true, rest, restText, true), (C {rest, restText}));
        }
    }
}

TEST(QuietIconButtonStyle, VariantsDifferOnlyInGlyphSize)
{
    EXPECT_EQ(QuietIconButtonStyle::of(QuietIconButtonStyle::Variant::compact), (QuietIconButtonStyle {26, 13, 6}));
    EXPECT_EQ(QuietIconButtonStyle::of(QuietIconButtonStyle::Variant::header), (QuietIconButtonStyle {26, 16, 6}));
}

TEST(FlowLayout, MeasuresAndPlacesChipsLikeWords)
{
    const FlowLayout flow {6, 6};
    EXPECT_EQ(flow.sizeThatFits(FlowLayout::openWidth, {}), QSizeF(0, 0));
    EXPECT_EQ(flow.sizeThatFits(300, {}), QSizeF(300, 0));
    // Unbounded: one line, as wide as the chips with one gap after each.
    EXPECT_EQ(flow.sizeThatFits(FlowLayout::openWidth, {{40, 20}, {50, 24}}), QSizeF(40 + 6 + 50 + 6, 24));
    // A chip ending exactly on the right edge stays on its line.
    EXPECT_EQ(flow.place({0, 0}, 96, {{40, 20}, {50, 20}}), (QList<QPointF> {{0, 0}, {46, 0}}));
    // One wider than the bounds sits alone at the left edge; the next starts a new line.
    EXPECT_EQ(flow.place({10, 5}, 100, {{150, 20}, {30, 18}}), (QList<QPointF> {{10, 5}, {10, 31}}));
    EXPECT_EQ(flow.sizeThatFits(100, {{150, 20}, {30, 18}}), QSizeF(100, 20 + 6 + 18));
}
