#include "design/QuietPal.h"
#include "design/views/QuietViews.h"
#include "design/views/Toast.h"
#include "testing/PrivateXServer.h"
#include "testing/StoredImage.h"
#include "testing/TestEnv.h"

#include <QEnterEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

// Every Quiet component in one scheme, at fixed sizes, on the canvas colour.
std::unique_ptr<QWidget> gallery(ColorScheme scheme)
{
    auto root = std::make_unique<QWidget>();
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, QuietPal(scheme).canvas);
    palette.setColor(QPalette::WindowText, QuietPal(scheme).ink);
    root->setPalette(palette);
    auto* column = new QVBoxLayout(root.get());
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    auto row = [&] {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        column->addLayout(line);
        return line;
    };
    auto* pills = row();
    for (const auto& [text, selected] : {std::pair {"All", true}, std::pair {"Today 12", false}}) {
        auto* pill = new QuietPillView(QString::fromLatin1(text), selected);
        pill->setScheme(scheme);
        pills->addWidget(pill);
    }
    auto* tag = new QuietTagPillView(QStringLiteral("#roadmap"));
    tag->setScheme(scheme);
    pills->addWidget(tag);
    for (bool on : {false, true}) {
        auto* box = new QuietCircleCheckboxGlyph(on);
        box->setScheme(scheme);
        pills->addWidget(box);
    }
    pills->addStretch();

    auto* caps = row();
    for (const QString& cap : QuietKeycap::split(QStringLiteral("\u2318\u21E7K"))) {
        auto* view = new QuietKeycapView(cap, QuietKeycap::Variant::help);
        view->setScheme(scheme);
        caps->addWidget(view);
    }
    auto* palette_cap = new QuietKeycapView(QStringLiteral("Esc"), QuietKeycap::Variant::palette);
    palette_cap->setScheme(scheme);
    caps->addWidget(palette_cap);
    for (const char* symbol : {"plus", "xmark", "ellipsis", "magnifyingglass"}) {
        auto* button = new QuietIconButton(QString::fromLatin1(symbol), QString::fromLatin1(symbol));
        button->setScheme(scheme);
        caps->addWidget(button);
    }
    auto* hovered = new QuietIconButton(
        QStringLiteral("gearshape"), QStringLiteral("Settings"), QuietIconButtonStyle::Variant::header);
    hovered->setScheme(scheme);
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(hovered, &enter);
    caps->addWidget(hovered);
    caps->addStretch();

    auto* header = new QuietSectionHeader(QStringLiteral("Notebooks"));
    header->setScheme(scheme);
    header->setOnAdd([] {}, QStringLiteral("New notebook"));
    column->addWidget(header);

    auto* label = new QLabel(QStringLiteral("A card holds the caller's content."));
    QPalette labelPalette = label->palette();
    labelPalette.setColor(QPalette::WindowText, QuietPal(scheme).ink);
    label->setPalette(labelPalette);
    auto* card = new QuietCard(label, 12, false);
    card->setScheme(scheme);
    column->addWidget(card);

    auto* divider = new OrDivider(QStringLiteral("or"));
    divider->setScheme(scheme);
    column->addWidget(divider);

    auto* toastHost = new QWidget;
    toastHost->setFixedHeight(60);
    column->addWidget(toastHost);
    auto* toast = new ToastHost(toastHost, 60 * 60 * 1000);
    toast->setMessage(
        ToastMessage {ToastStyle::warning, QStringLiteral("That folder isn't accessible. Pick another.")});

    root->setFixedSize(420, 300);
    return root;
}

} // namespace

// Runs in a child on the private X server (below); TOLLVANE_UPDATE_SCREENSHOTS=1 writes the stored images anew.
TEST(QuietGallery, RendersAsStored)
{
    if (qEnvironmentVariable("TOLLVANE_GALLERY_CHILD") != QLatin1String("1"))
        GTEST_SKIP() << "runs in the X server child of QuietGallery.MatchesTheStoredScreenshotsUnderX";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    for (const auto& [scheme, name] : {std::pair {ColorScheme::light, "quiet-gallery-light.png"},
             std::pair {ColorScheme::dark, "quiet-gallery-dark.png"}}) {
        SCOPED_TRACE(name);
        auto widget = gallery(scheme);
        widget->show();
        ASSERT_TRUE(test::waitFor([&] { return widget->isVisible(); }));
        QCoreApplication::processEvents();
        const QImage shot = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Font hinting differs a little between machines; a broken component changes far more.
        EXPECT_TRUE(test::matchesStoredImage(shot, QStringLiteral("design/views/tests/data/") + QString::fromLatin1(name), 0.02));
    }
}

TEST(QuietGallery, MatchesTheStoredScreenshotsUnderX)
{
    if (qEnvironmentVariable("TOLLVANE_GALLERY_CHILD") == QLatin1String("1"))
        GTEST_SKIP() << "the child runs the gallery itself";
    test::PrivateXServer x;
    if (!x.started()) {
        if (test::PrivateXServer::mustRun())
            FAIL() << x.error().toStdString();
        GTEST_SKIP() << x.error().toStdString();
    }
    QStringList env {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("DISPLAY=") + x.display(),
        QStringLiteral("TOLLVANE_GALLERY_CHILD=1")};
    if (qEnvironmentVariableIsSet("TOLLVANE_UPDATE_SCREENSHOTS"))
        env << QStringLiteral("TOLLVANE_UPDATE_SCREENSHOTS=") + qEnvironmentVariable("TOLLVANE_UPDATE_SCREENSHOTS");
    const auto run = test::runTestsInChild(QStringLiteral("QuietGallery.RendersAsStored"), env);
    test::expectChildPassed(run, 1);
}
