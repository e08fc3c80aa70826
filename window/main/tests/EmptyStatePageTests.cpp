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

// The gone vault's line keeps the empty-state block's width however wide the window, and in a narrow one a long
// path without a space wraps inside the page, none of it cut off, as the heading does.
TEST(EmptyStatePage, TheGoneVaultsLineKeepsItsWidthAndWrapsALongPath)
{
    QWidget host;
    EmptyStatePage* page = EmptyStatePage::vaultGone(ColorScheme::light, &host);
    auto* message = page->findChild<QLabel*>(QStringLiteral("emptyStateMessage"));
    ASSERT_NE(message, nullptr);
    host.show();
    // Every line it needs at its width, broken anywhere: the fewest its words can take.
    const auto needed = [&] {
        return QFontMetrics(message->font())
            .boundingRect(QRect(0, 0, message->width(), 1 << 20), Qt::TextWrapAnywhere | Qt::AlignHCenter,
                message->text())
            .height();
    };
    const auto settle = [&](QSize size) {
        host.resize(size);
        page->setGeometry(QRect(QPoint(), size));
        page->layout()->activate();
    };

    page->setMessage(EmptyStatePage::vaultGoneMessage(QStringLiteral("/home/ana/Documents/Notes")));
    settle({1800, 900});
    EXPECT_LE(message->width(), 360);
    EXPECT_NEAR(message->geometry().center().x(), page->width() / 2.0, 1.5) << "the line is not centred";
    EXPECT_GE(message->height(), needed());

    QString path = QStringLiteral("/media/ana");
    while (path.size() < 300)
        path += QStringLiteral("/Projects-Archive");
    path.truncate(300);
    page->setMessage(EmptyStatePage::vaultGoneMessage(path));
    settle({320, 700});
    EXPECT_GE(message->geometry().left(), 0);
    EXPECT_LE(message->geometry().right(), page->width()) << "the path runs out of the page";
    EXPECT_GE(message->height(), needed()) << "lines of the path are cut off";
    EXPECT_LE(message->geometry().bottom(), page->height());
    const QLabel* title = page->findChildren<QLabel*>().constFirst();
    EXPECT_LE(title->minimumSizeHint().width(), title->width() + 1) << "the heading is cut at its sides";
    EXPECT_GE(title->height(), title->heightForWidth(title->width())) << "the heading's lines are cut off";
}
