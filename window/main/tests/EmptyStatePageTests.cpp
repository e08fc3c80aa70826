#include "design/QuietPal.h"
#include "testing/ColorContrast.h"
#include "window/main/views/EmptyStatePage.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace tollvane;
using tollvane::test::contrast;

namespace {

// The strongest contrast any pixel inside `rect` makes with the canvas the page sits on.
double strongestInk(const QImage& image, const QRect& rect, QColor canvas)
{
    double best = 1;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            best = std::max(best, contrast(image.pixelColor(x, y), canvas));
    return best;
}

} // namespace

// The page draws no background of its own: it shows on the window's canvas, so its words must read on that canvas
// in either scheme (in dark the heading was black on the dark canvas).
TEST(EmptyStatePage, ItsWordsReadOnTheCanvasOfEitherScheme)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::light ? "light" : "dark");
        for (EmptyStatePage* page : {EmptyStatePage::emptyVault(scheme, nullptr), EmptyStatePage::noVault(scheme, nullptr)}) {
            std::unique_ptr<EmptyStatePage> owned(page);
            SCOPED_TRACE(page->objectName().toStdString());
            page->resize(700, 500);
            page->show();
            const QColor canvas = QuietPal(scheme).canvas;
            QImage image(page->size(), QImage::Format_RGB32);
            image.fill(canvas);
            page->render(&image, {}, {}, QWidget::DrawChildren);
            const QList<QLabel*> labels = page->findChildren<QLabel*>();
            ASSERT_EQ(labels.size(), 2);
            EXPECT_GE(strongestInk(image, labels[0]->geometry(), canvas), 7.0) << "the heading";
            EXPECT_GE(strongestInk(image, labels[1]->geometry(), canvas), 4.5) << "the line under it";
            QPushButton* button = page->findChild<QPushButton*>();
            ASSERT_NE(button, nullptr);
            const QColor face = image.pixelColor(button->geometry().center().x(), button->geometry().top() + 3);
            EXPECT_LT(contrast(face, canvas), 1.6) << "the button is a light slab on the dark canvas";
        }
    }
}
