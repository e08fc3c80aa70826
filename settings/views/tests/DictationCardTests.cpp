#include "design/QuietPal.h"
#include "dictation/bar/MarrowbeckBar.h"
#include "dictation/controller/WhisperModelOffer.h"
#include "platform/audio/MemoryMicrophoneCapture.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "platform/hotkeys/MemoryHotkeys.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"
#include "settings/views/DictationCard.h"
#include "settings/views/SettingsQuietViews.h"
#include "speech/ModelCatalog.h"
#include "speech/StableModelStore.h"
#include "speech/Transcriber.h"
#include "testing/FakeHttpServer.h"
#include "testing/TestEnv.h"

#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStyleOption>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

UserDefaults& defaults()
{
    return UserDefaults::standard();
}

void typeTerm(DictationCard& card, const QString& text)
{
    card.termField()->setText(text);
    card.commitPendingVocabularyTerm();
}

} // namespace

TEST(DictationCard, TermsAreTrimmedBlankOnesIgnoredAndARepeatedTermRemovedWhole)
{
    defaults().set(QString::fromLatin1(PrefsKey::customTerms), QStringLiteral("Kubernetes\nOllama"));
    DictationCard card(ColorScheme::light);
    EXPECT_EQ(card.terms(), (QStringList {"Kubernetes", "Ollama"}));

    typeTerm(card, QStringLiteral("  Tollvane \n"));
    typeTerm(card, QStringLiteral("   "));
    typeTerm(card, QStringLiteral("ollama")); // already there in another case
    EXPECT_EQ(
        defaults().string(QString::fromLatin1(PrefsKey::customTerms)), QStringLiteral("Kubernetes\nOllama\nTollvane"));
    EXPECT_TRUE(card.termField()->text().isEmpty());

    // The remove button of a chip drops every entry equal to its term.
    card.removeTerm(QStringLiteral("Ollama"));
    EXPECT_EQ(card.terms(), (QStringList {"Kubernetes", "Tollvane"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return card.chipFor(QStringLiteral("Tollvane")) != nullptr; }));
    QTest::mouseClick(card.chipFor(QStringLiteral("Tollvane"))->findChild<QToolButton*>(), Qt::LeftButton);
    EXPECT_EQ(defaults().string(QString::fromLatin1(PrefsKey::customTerms)), QStringLiteral("Kubernetes"));
}

TEST(DictationCard, TheBudgetCaptionShowsFromFortyTerms)
{
    QStringList terms;
    for (int i = 0; i < 39; ++i)
        terms.append(QStringLiteral("term%1").arg(i));
    defaults().set(QString::fromLatin1(PrefsKey::customTerms), terms.join(QLatin1Char('\n')));
    DictationCard card(ColorScheme::dark);
    EXPECT_TRUE(card.vocabularyCaption()->isHidden());
    typeTerm(card, QStringLiteral("term39"));
    EXPECT_FALSE(card.vocabularyCaption()->isHidden());
    EXPECT_EQ(card.vocabularyCaption()->text(),
        QStringLiteral("40 of 50 terms used. Vault names and tags share this budget."));
}

TEST(DictationCard, SurfaceAndPlateTakeOnlyTheirRawValues)
{
    const QString surface = QString::fromLatin1(PrefsKey::hudSurfaceMode);
    const QString plate = QString::fromLatin1(PrefsKey::hudTabPlate);
    defaults().set(surface, QStringLiteral("both"));
    DictationCard::setSurface(QStringLiteral("menubar"));
    EXPECT_EQ(defaults().string(surface), QStringLiteral("both"));
    DictationCard::setSurface(QStringLiteral("menuBar"));
    EXPECT_EQ(defaults().string(surface), QStringLiteral("menuBar"));

    defaults().set(plate, QStringLiteral("auto"));
    DictationCard::setTabPlate(QStringLiteral("teal"));
    EXPECT_EQ(defaults().string(plate), QStringLiteral("auto"));
    DictationCard::setTabPlate(QStringLiteral("mint"));
    EXPECT_EQ(defaults().string(plate), QStringLiteral("mint"));
}

// Every catalog model, each with where it stands here: nothing reads as offline before its file is in the store,
// and the chosen one that is not there says the packaged recognizer decodes until it is.
TEST(DictationCard, TheVoiceModelPickerListsEveryModelWithItsSizeOrInstalled)
{
    const QString root = StableModelStore::defaultRoot();
    QDir().mkpath(root);
    const QString modelKey = QString::fromLatin1(PrefsKey::model);
    defaults().set(modelKey, QStringLiteral("small.en"));
    {
        DictationCard card(ColorScheme::light);
        ASSERT_EQ(card.voiceModelPicker()->count(), ModelCatalog::all().size());
        for (int i = 0; i < card.voiceModelPicker()->count(); ++i)
            EXPECT_FALSE(card.voiceModelPicker()->itemText(i).contains(QStringLiteral("offline")))
                << card.voiceModelPicker()->itemText(i).toStdString();
        EXPECT_TRUE(card.voiceModelPicker()->itemText(card.voiceModelPicker()->findData(QStringLiteral("small.en")))
                        .contains(QStringLiteral("466 MB download")));
        EXPECT_FALSE(card.findChild<QLabel*>(QStringLiteral("modelStateCaption"))->isHidden());
    }
    QFile file(StableModelStore::whisperFile(root, QStringLiteral("small.en")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("ggml");
    file.close();
    {
        DictationCard card(ColorScheme::light);
        EXPECT_TRUE(card.voiceModelPicker()->currentText().contains(QStringLiteral("installed")))
            << card.voiceModelPicker()->currentText().toStdString();
        EXPECT_TRUE(card.findChild<QLabel*>(QStringLiteral("modelStateCaption"))->isHidden());
    }
    QFile::remove(file.fileName());
    defaults().remove(modelKey);
}

TEST(DictationCard, AnUninstalledMeetingModelFallsBackToAutomatic)
{
    const QString root = StableModelStore::defaultRoot();
    QDir().mkpath(root);
    QFile file(StableModelStore::whisperFile(root, QStringLiteral("small.en")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("ggml");
    file.close();
    const QString key = QString::fromLatin1(PrefsKey::meetingModel);
    defaults().set(key, QStringLiteral("small.en"));
    {
        DictationCard card(ColorScheme::light);
        EXPECT_EQ(card.meetingModelPicker()->count(), 2);
        EXPECT_EQ(card.meetingModelPicker()->currentData().toString(), QStringLiteral("small.en"));
    }
    QFile::remove(file.fileName());
    DictationCard card(ColorScheme::light);
    EXPECT_EQ(card.meetingModelPicker()->count(), 1);
    EXPECT_EQ(defaults().string(key), QString());
    EXPECT_EQ(card.meetingModelPicker()->currentData().toString(), QString());
}

TEST(DictationCard, TheTriggerNoticeNamesTheBindCommandWhereNoShortcutReachesUs)
{
    // The host is shared by every later test: its hooks are unset however this one ends.
    const auto unsetLines = qScopeGuard([] { DictationCardHost::shared().triggerLines = nullptr; });
    DictationCardHost::shared().triggerLines = [] {
        return QStringList {
            QStringLiteral("No shortcut: bind “tollvane --dictation toggle” in your desktop's keyboard settings")};
    };
    const auto holdHint = [](DictationCard& card) { return card.findChild<QLabel*>(QStringLiteral("holdToTalkHint")); };
    {
        DictationCard card(ColorScheme::light);
        EXPECT_FALSE(card.triggerNotice()->isHidden());
        EXPECT_TRUE(card.triggerNotice()->text().contains(QStringLiteral("tollvane --dictation toggle")));
        ASSERT_NE(holdHint(card), nullptr);
        EXPECT_TRUE(holdHint(card)->isHidden()) << "no fixed hold-to-talk hint above what the desktop lacks";
    }
    DictationCardHost::shared().triggerLines = [] { return QStringList(); };
    DictationCard card(ColorScheme::light);
    EXPECT_TRUE(card.triggerNotice()->isHidden());
    EXPECT_FALSE(holdHint(card)->isHidden());
    // Where no shortcut can reach the application, its recorders are not offered.
    {
        MemoryGlobalHotkeys hotkeys(defaults());
        const auto unset = qScopeGuard([] { DictationCardHost::shared().hotkeys = nullptr; });
        DictationCardHost::shared().hotkeys = [&] { return &hotkeys; };
        for (const bool available : {true, false}) {
            hotkeys.available = available;
            DictationCard shown(ColorScheme::light);
            QWidget* row = shown.findChild<QWidget*>(QStringLiteral("shortcutRow.dictate"));
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->isHidden(), !available);
        }
    }
    // The pane names the bar as the bar.
    for (const QLabel* label : card.findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains(QStringLiteral("quon"), Qt::CaseInsensitive))
            << label->text().toStdString();
}

// A chord set in a recorder, and what the desktop says of it later, show in the pane as they happen: Ctrl+Q for quick
// capture is refused as it is for dictation.
TEST(DictationCard, WhatTheDesktopSaysOfAShortcutShowsAsSoonAsItIsSaid)
{
    MemoryGlobalHotkeys hotkeys(defaults());
    hotkeys.declare(QStringLiteral("dictate"), KeyChord {Qt::Key_Y, Qt::ControlModifier | Qt::AltModifier});
    hotkeys.declare(QStringLiteral("quickCapture"), KeyChord {Qt::Key_U, Qt::ControlModifier | Qt::AltModifier});
    const auto unset = qScopeGuard([] {
        DictationCardHost::shared().hotkeys = nullptr;
        DictationCardHost::shared().triggerLines = nullptr;
        defaults().remove(QStringLiteral("hotkey.dictate"));
        defaults().remove(QStringLiteral("hotkey.quickCapture"));
    });
    DictationCardHost::shared().hotkeys = [&] { return &hotkeys; };
    // As the application says it: each shortcut's failure, where it has one.
    DictationCardHost::shared().triggerLines = [&] {
        QStringList lines;
        for (const QString& name : {QStringLiteral("dictate"), QStringLiteral("quickCapture")})
            if (!hotkeys.failure(name).isEmpty())
                lines << name + QStringLiteral(": ") + hotkeys.failure(name);
        return lines;
    };
    DictationCard card(ColorScheme::light);
    EXPECT_TRUE(card.triggerNotice()->isHidden());
    auto* quickCapture = card.findChild<QKeySequenceEdit*>(QStringLiteral("shortcut.quickCapture"));
    ASSERT_NE(quickCapture, nullptr);
    quickCapture->setKeySequence(QKeySequence(QStringLiteral("Ctrl+Q")));
    emit quickCapture->editingFinished();
    EXPECT_FALSE(card.triggerNotice()->isHidden());
    EXPECT_EQ(card.triggerNotice()->text(),
        QStringLiteral("quickCapture: ")
            + GlobalHotkeys::applicationChordFailure(KeyChord {Qt::Key_Q, Qt::ControlModifier}));

    hotkeys.refuseLater(QStringLiteral("dictate"), QStringLiteral("the desktop bound no shortcut"));
    EXPECT_TRUE(card.triggerNotice()->text().startsWith(QStringLiteral("dictate: the desktop bound no shortcut")))
        << card.triggerNotice()->text().toStdString();
    // A card gone is told nothing more.
    {
        DictationCard gone(ColorScheme::dark);
    }
    hotkeys.setBinding(QStringLiteral("quickCapture"), KeyChord {Qt::Key_U, Qt::ControlModifier | Qt::AltModifier});
    EXPECT_EQ(card.triggerNotice()->text(), QStringLiteral("dictate: the desktop bound no shortcut"));
}

TEST(DictationCard, TheSwitchesWriteTheirPreferences)
{
    defaults().set(QString::fromLatin1(PrefsKey::useClaude), true);
    defaults().set(QString::fromLatin1(PrefsKey::biasTranscription), true);
    DictationCard card(ColorScheme::light);
    card.tidySwitch()->click();
    card.biasSwitch()->click();
    EXPECT_FALSE(Prefs::useClaude());
    EXPECT_FALSE(Prefs::biasTranscription());
}

TEST(DictationCard, TheUpgradeHintNamesTheRecommendedModelOnlyWhenTheStoredOneRanksBelowIt)
{
    const QString language = QString::fromLatin1(PrefsKey::appLanguage);
    const QString model = QString::fromLatin1(PrefsKey::model);
    // No multilingual model in the catalogue: every language is recommended the English balanced model.
    const std::tuple<const char*, const char*, std::optional<QString>> cases[] = {
        {"en", "base.en", QStringLiteral("Balanced")},
        {"en", "small.en", std::nullopt},
        {"en", "large-v3-v20240930_turbo", std::nullopt},
        {"de", "base.en", QStringLiteral("Balanced")},
        {"en", "no-such-model", std::nullopt},
    };
    for (const auto& [lang, stored, hint] : cases) {
        defaults().set(language, QString::fromLatin1(lang));
        defaults().set(model, QString::fromLatin1(stored));
        EXPECT_EQ(DictationCard::upgradeHintModel(), hint) << lang << " " << stored;
        DictationCard card(ColorScheme::light);
        EXPECT_EQ(card.upgradeHint()->isHidden(), !hint.has_value()) << stored;
        // The picker lists every catalog model; a stored one the catalog lacks leaves it unselected.
        bool offered = false;
        for (const WhisperModel& m : ModelCatalog::all())
            offered = offered || m.id == QString::fromLatin1(stored);
        EXPECT_EQ(card.voiceModelPicker()->currentIndex() >= 0, offered) << stored;
        EXPECT_EQ(defaults().string(model), QString::fromLatin1(stored)); // never rewritten
    }
    defaults().remove(language);
    defaults().remove(model);
}

// The toolkit's own mark takes its ring from the window colour made darker: on a dark card it vanished.
TEST(DictationCard, TheTalkModeChoiceMarksStandOutFromTheCardInBothAppearances)
{
    defaults().set(QString::fromLatin1(PrefsKey::dictateHoldToTalk), false);
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        // The settings page's palette, as the card has it there.
        QWidget page;
        QPalette pagePalette = quietWidgetPalette(scheme);
        pagePalette.setColor(QPalette::Window, QuietPal(scheme).panel);
        page.setPalette(pagePalette);
        auto& card = *new DictationCard(scheme, &page);
        card.resize(640, card.sizeHint().height());
        page.resize(card.size());
        page.show();
        QApplication::processEvents();
        const QImage shot = card.grab().toImage();
        const QColor cardColour = QuietPal(scheme).panelSub;
        for (const char* name : {"pressOnceOption", "holdToTalkOption"}) {
            SCOPED_TRACE(::testing::Message() << (scheme == ColorScheme::dark ? "dark " : "light ") << name);
            auto* radio = card.findChild<QRadioButton*>(QString::fromLatin1(name));
            ASSERT_NE(radio, nullptr);
            QStyleOptionButton option;
            option.initFrom(radio);
            const QRect mark = radio->style()
                                   ->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio)
                                   .translated(radio->mapTo(&card, QPoint(0, 0)));
            int strongest = 0;
            for (int y = mark.top(); y <= mark.bottom(); ++y)
                for (int x = mark.left(); x <= mark.right(); ++x)
                    strongest
                        = std::max(strongest, std::abs(shot.pixelColor(x, y).lightness() - cardColour.lightness()));
            EXPECT_GE(strongest, 60) << "the mark's most visible pixel against the card";
        }
    }
}

TEST(DictationCard, TheChosenModelDownloadsHereWithItsProgressAndAFailureOffersRetry)
{
    const QString root = StableModelStore::defaultRoot();
    QDir().mkpath(root);
    const QString modelKey = QString::fromLatin1(PrefsKey::model);
    defaults().set(modelKey, QStringLiteral("small.en"));
    QFile::remove(StableModelStore::whisperFile(root, QStringLiteral("small.en")));

    // The bar's downloader, with the user's own pin for the file served here.
    test::FakeHttpServer server;
    const QByteArray body(300000, 'w');
    MemoryUserDefaults pins;
    pins.set(QStringLiteral("whisperModelURL.small.en"), server.url(QStringLiteral("/ggml-small.en.bin")).toString());
    pins.set(QStringLiteral("whisperModelBytes.small.en"), body.size());
    pins.set(QStringLiteral("whisperModelSHA256.small.en"),
        QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex()));
    MarrowbeckBar bar;
    TranscriberBackends backends;
    backends.storeRoot = root;
    Transcriber transcriber(
        backends, std::make_shared<MemoryMicrophoneCapture>(), TranscriberSinks {[](const QString&) {}, {}, {}});
    WhisperModelOffer downloads(bar, transcriber, pins, root);
    const auto unset = qScopeGuard([] { DictationCardHost::shared().modelDownloads = nullptr; });
    DictationCardHost::shared().modelDownloads = [&] { return &downloads; };

    DictationCard card(ColorScheme::light);
    QPushButton* action = card.modelDownloadButton();
    ASSERT_FALSE(action->isHidden());
    EXPECT_EQ(action->text(), QStringLiteral("Download"));

    // A server that fails: the pane says so and offers Retry.
    server.enqueue("GET", "/ggml-small.en.bin", test::FakeHttpResponse::text(500, "down"));
    QTest::mouseClick(action, Qt::LeftButton);
    ASSERT_TRUE(test::waitFor([&] { return action->text() == QStringLiteral("Retry"); }, 20000))
        << card.modelStateCaption()->text().toStdString();
    EXPECT_TRUE(card.modelStateCaption()->text().startsWith(QStringLiteral("Download failed: ")))
        << card.modelStateCaption()->text().toStdString();

    // Retry: the progress shows while it runs, then the picker says installed and the row goes.
    QStringList shown;
    QObject::connect(&downloads, &WhisperModelOffer::downloadChanged, [&] {
        if (!card.modelStateCaption()->isHidden())
            shown.append(card.modelStateCaption()->text() + QLatin1Char('|') + action->text());
    });
    server.enqueue("GET", "/ggml-small.en.bin", test::FakeHttpResponse::text(200, body));
    QTest::mouseClick(action, Qt::LeftButton);
    ASSERT_TRUE(test::waitFor([&] { return action->isHidden(); }, 20000))
        << card.modelStateCaption()->text().toStdString();
    EXPECT_TRUE(card.modelStateCaption()->isHidden());
    EXPECT_TRUE(card.voiceModelPicker()->currentText().contains(QStringLiteral("installed")))
        << card.voiceModelPicker()->currentText().toStdString();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.first(), QStringLiteral("Downloading… 0%|Cancel")) << shown.join(u',').toStdString();

    QFile::remove(StableModelStore::whisperFile(root, QStringLiteral("small.en")));
    defaults().remove(modelKey);
}
