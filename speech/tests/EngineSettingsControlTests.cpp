#include "design/L10n.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "speech/EngineSettingsControl.h"
#include "speech/KlavonModelController.h"
#include "testing/QtPrinters.h"
#include "testing/TestEnv.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

struct ControlBench {
    QString resources = test::makeTempDir();
    KlavonModelPin pin {QString(40, QLatin1Char('1')), 1, QString(64, QLatin1Char('0'))};
    KlavonModelController model {KlavonModelLayout::live(pin, resources)};
    MemoryUserDefaults defaults;

    void addModel()
    {
        QDir().mkpath(model.layout().directory);
        QFile f(model.layout().containerPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("m");
        f.close();
        model.refresh();
    }
    static QString missingText()
    {
        return L10n::string(QStringLiteral("library.transcription_engine.status_missing"), QStringLiteral("Library"),
            QStringLiteral(
                "Klavon-2 is not in this copy of Tollvane. Dictation and meetings use the voice model below."));
    }
};

} // namespace

TEST(TranscriptionEngineSettingsControl, ChoosingAnEngineStoresItsTokenAndTogglesTheCaption)
{
    ControlBench bench;
    bench.addModel();
    TranscriptionEngineSettingsControl control(bench.defaults, bench.model);
    control.show();
    EXPECT_EQ(control.menu()->currentIndex(), 0); // nothing stored: the in-house engine
    EXPECT_EQ(control.menu()->itemText(0), QStringLiteral("Klavon-2 (recommended)"));
    EXPECT_EQ(control.menu()->itemText(1), QStringLiteral("Whisper"));
    EXPECT_TRUE(control.caption()->isVisible());
    EXPECT_TRUE(control.caption()->text().startsWith(QStringLiteral("Klavon-2 is ready on this")));

    control.menu()->setCurrentIndex(1);
    emit control.menu()->activated(1);
    EXPECT_EQ(bench.defaults.string(QStringLiteral("transcriptionEngine")), QStringLiteral("whisper"));
    EXPECT_FALSE(control.caption()->isVisible());

    control.menu()->setCurrentIndex(0);
    emit control.menu()->activated(0);
    EXPECT_EQ(bench.defaults.string(QStringLiteral("transcriptionEngine")), QStringLiteral("klavon2"));
    EXPECT_TRUE(control.caption()->isVisible());

    bench.model.markDamaged();
    EXPECT_TRUE(control.caption()->text().startsWith(QStringLiteral("Klavon-2 in this copy of Tollvane is damaged.")));
    EXPECT_EQ(control.menu()->currentIndex(), 1) << "the engine that decodes now";
}

// Where the in-house model is not in this copy, the menu does not recommend and select what the caption under it
// says cannot run: it shows Whisper, which decodes, and the in-house option as unavailable. Nothing is written.
TEST(TranscriptionEngineSettingsControl, WithoutTheInHouseModelTheMenuShowsTheEngineThatDecodes)
{
    ControlBench bench;
    TranscriptionEngineSettingsControl control(bench.defaults, bench.model);
    control.show();
    EXPECT_EQ(control.menu()->currentIndex(), 1);
    EXPECT_EQ(control.menu()->itemText(0), QStringLiteral("Klavon-2 (unavailable)"));
    const auto* items = qobject_cast<QStandardItemModel*>(control.menu()->model());
    ASSERT_NE(items, nullptr);
    EXPECT_FALSE(items->item(0)->isEnabled());
    EXPECT_TRUE(control.caption()->isVisible());
    EXPECT_EQ(control.caption()->text(), ControlBench::missingText());
    EXPECT_EQ(bench.defaults.string(QStringLiteral("transcriptionEngine")), std::nullopt);

    // The model arrives: the stored choice (none: the in-house engine) shows again.
    bench.addModel();
    EXPECT_EQ(control.menu()->currentIndex(), 0);
    EXPECT_EQ(control.menu()->itemText(0), QStringLiteral("Klavon-2 (recommended)"));
    EXPECT_TRUE(items->item(0)->isEnabled());
}

TEST(TranscriptionEngineSettingsControl, AnUnknownStoredValueSelectsNothingButShowsTheCaption)
{
    ControlBench bench;
    bench.addModel();
    bench.defaults.set(QStringLiteral("transcriptionEngine"), QStringLiteral("parakeet"));
    TranscriptionEngineSettingsControl control(bench.defaults, bench.model);
    control.show();
    EXPECT_EQ(control.menu()->currentIndex(), -1);
    EXPECT_TRUE(control.caption()->isVisible());
    // A write from elsewhere shows once it is seen on the main thread.
    bench.defaults.set(QStringLiteral("transcriptionEngine"), QStringLiteral("whisper"));
    EXPECT_TRUE(test::waitFor([&] { return control.menu()->currentIndex() == 1; }));
    EXPECT_FALSE(control.caption()->isVisible());
}

TEST(TranscriptionEngineSettingsControl, TheCaptionTakesTheHeightOfItsLinesAtEveryWidth)
{
    ControlBench bench;
    for (const int width : {180, 260, 360, 520}) {
        QWidget card;
        auto* column = new QVBoxLayout(&card);
        auto* control = new TranscriptionEngineSettingsControl(bench.defaults, bench.model, &card);
        column->addWidget(control);
        column->addStretch(1);
        card.resize(width, 400);
        card.show();
        QApplication::processEvents();
        QLabel* caption = control->caption();
        ASSERT_TRUE(caption->isVisible());
        // Every line of the missing-model text fits, and the caption uses the column's width.
        EXPECT_GE(caption->height(), caption->heightForWidth(caption->width())) << width;
        EXPECT_EQ(caption->width(), control->width()) << width;
    }
}
