#include "settings/views/DictationCard.h"
#include "design/L10n.h"
#include "diagnostics/MarrowbeckLog.h"
#include "design/QuietPal.h"
#include "design/views/QuietViews.h"
#include "dictation/bar/HUDPanelModel.h"
#include "dictation/bar/MarrowbeckBar.h"
#include "dictation/controller/WhisperModelOffer.h"
#include "platform/hotkeys/GlobalHotkeys.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"
#include "services/PrefsStore.h"
#include "settings/views/SettingsQuietViews.h"
#include "speech/EngineSettingsControl.h"
#include "speech/Glossary.h"
#include "speech/LanguageCatalog.h"
#include "speech/ModelCatalog.h"
#include "speech/StableModelStore.h"
#include "speech/WhisperModelDownload.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tollvane {

namespace {

using Style = SettingsQuietStyle;

QString prefKey(const char* k)
{
    return QString::fromLatin1(k);
}

QString hudText(const char* k, const char* english)
{
    return L10n::string(prefKey(k), QStringLiteral("HUDPanel"), QString::fromUtf8(english));
}

// One tab-plate choice: a dot of its colour, ringed while chosen.
class PlateSwatch : public QAbstractButton {
public:
    PlateSwatch(HUDTabPlateColor plate, ColorScheme scheme, QWidget* parent)
        : QAbstractButton(parent)
        , m_plate(plate)
        , m_scheme(scheme)
    {
        setCheckable(true);
        setFixedSize(22, 22);
        setCursor(Qt::PointingHandCursor);
        setToolTip(HUDPanelCopy::plateName(plate));
        setAccessibleName(HUDPanelCopy::plateName(plate));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(HUDTabPlate::color(m_plate, m_scheme));
        p.drawEllipse(QRectF(4, 4, 14, 14));
        if (isChecked()) {
            p.setPen(QPen(QuietPal(m_scheme).ink, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(1, 1, 20, 20));
        }
    }

private:
    HUDTabPlateColor m_plate;
    ColorScheme m_scheme;
};

// A vocabulary term with its remove button.
QWidget* termChip(const QString& term, const QuietPal& pal, QWidget* parent, std::function<void()> remove)
{
    auto* chip = new QWidget(parent);
    chip->setObjectName(QStringLiteral("vocabularyChip"));
    chip->setProperty("term", term);
    chip->setAttribute(Qt::WA_StyledBackground);
    chip->setStyleSheet(QStringLiteral("#vocabularyChip { background: %1; border: 1px solid %2; border-radius: 10px; }")
                            .arg(pal.panelSub.name(QColor::HexArgb), pal.keyline.name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(8, 2, 4, 2);
    row->setSpacing(4);
    row->addWidget(Style::label(term, 12, QFont::Normal, pal.ink, chip));
    auto* x = new QToolButton(chip);
    x->setObjectName(QStringLiteral("removeTerm"));
    x->setText(QStringLiteral("×"));
    x->setAutoRaise(true);
    x->setCursor(Qt::PointingHandCursor);
    x->setAccessibleName(L10n::format(Style::text("settings.dictation.vocabulary_remove_term", "Remove %@"), {term}));
    QObject::connect(x, &QToolButton::clicked, chip, std::move(remove));
    row->addWidget(x);
    return chip;
}

// What a model is and where it stands here: installed, or the download it takes. No model ships in this package,
// so none reads as offline before its file is in the store.
QString modelMenuLabel(const WhisperModel& model, const QString& recommended, bool installed)
{
    constexpr qint64 mib = 1024 * 1024;
    const std::optional<WhisperModelDownload::PublishedPin> pin = WhisperModelDownload::publishedPin(model);
    const qint64 megabytes = pin ? pin->approxBytes / mib : qint64(model.approxDownloadMB);
    QString label = model.displayName + QStringLiteral(" · ")
        + (installed ? Style::text("settings.model_label.installed", "installed, offline")
                     : megabytes > 0
                    ? L10n::format(Style::text("settings.model_label.download_mb", "%d MB download"), {megabytes})
                    : Style::text("settings.model_label.download", "download"));
    if (model.id == recommended)
        label += Style::text("settings.model_label.recommended_suffix", "  ✓ recommended");
    return label;
}

const char* const shortcutNames[] = {"dictate", "meeting", "quickCapture"};

} // namespace

DictationCardHost& DictationCardHost::shared()
{
    static DictationCardHost host;
    return host;
}

DictationCard::DictationCard(ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_scheme(scheme)
{
    setObjectName(QStringLiteral("dictationCard"));
    const QuietPal pal(scheme);
    QWidget* card = nullptr;
    QVBoxLayout* column = Style::cardColumn(this, scheme, 18, &card);
    column->addWidget(
        Style::label(Style::text("settings.dictation.section_label", "Dictation"), 13, QFont::DemiBold, pal.ink, card));

    // Push-to-talk, the shortcuts, and what this desktop lacks for them.
    QVBoxLayout* ptt = Style::labeledBlock(
        column, Style::text("settings.dictation.push_to_talk_title", "Push-to-talk"), {}, pal, card);
    m_holdHint = Style::label(Style::text("settings.dictation.hold_right_option_hint",
                                  "Hold Right Option (⌥) to talk. Release it to transcribe."),
        12.5, QFont::Normal, pal.ink, card);
    m_holdHint->setObjectName(QStringLiteral("holdToTalkHint"));
    ptt->addWidget(m_holdHint);
    m_trigger = Style::label({}, 12, QFont::Normal, pal.ink, card);
    m_trigger->setObjectName(QStringLiteral("dictationTriggerNotice"));
    m_trigger->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ptt->addWidget(m_trigger);
    const std::pair<const char*, const char*> recorderLabels[]
        = {{"settings.dictation.keyboard_shortcut_label", "Keyboard shortcut:"},
            {"settings.dictation.meeting_keyboard_shortcut_label", "Meeting capture shortcut:"},
            {"settings.dictation.quick_capture_keyboard_shortcut_label", "Quick capture shortcut:"}};
    for (int i = 0; i < 3; ++i) {
        auto* rowWidget = new QWidget(card);
        rowWidget->setObjectName(QStringLiteral("shortcutRow.") + QString::fromLatin1(shortcutNames[i]));
        m_recorderRows << rowWidget;
        auto* row = new QuietStackingRow(rowWidget);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        QLabel* label = Style::label(
            Style::text(recorderLabels[i].first, recorderLabels[i].second), 12.5, QFont::Normal, pal.ink, card);
        label->setWordWrap(false);
        row->addWidget(label);
        auto* recorder = new QKeySequenceEdit(card);
        recorder->setObjectName(QStringLiteral("shortcut.") + QString::fromLatin1(shortcutNames[i]));
        recorder->setMaximumWidth(180);
        recorder->setMinimumWidth(120); // narrower, it goes under its label rather than cut its text
        const QString name = QString::fromLatin1(shortcutNames[i]);
        if (GlobalHotkeys* hotkeys
            = DictationCardHost::shared().hotkeys ? DictationCardHost::shared().hotkeys() : nullptr)
            if (const auto chord = hotkeys->binding(name))
                recorder->setKeySequence(QKeySequence(chord->toString()));
        // The shortcut package stores the chord under its name and moves the grab; the handlers follow it.
        connect(recorder, &QKeySequenceEdit::editingFinished, this, [recorder, name] {
            GlobalHotkeys* hotkeys
                = DictationCardHost::shared().hotkeys ? DictationCardHost::shared().hotkeys() : nullptr;
            // One chord: the first of what was typed.
            const QKeySequence typed = recorder->keySequence();
            const auto chord = typed.isEmpty()
                ? std::nullopt
                : KeyChord::fromString(QKeySequence(typed[0]).toString(QKeySequence::PortableText));
            if (hotkeys && chord)
                hotkeys->setBinding(name, chord);
        });
        row->addWidget(recorder);
        row->addStretch(1);
        ptt->addWidget(rowWidget);
    }
    if (GlobalHotkeys* hotkeys
        = DictationCardHost::shared().hotkeys ? DictationCardHost::shared().hotkeys() : nullptr) {
        m_watched = hotkeys;
        m_watch = hotkeys->watch([self = QPointer<DictationCard>(this)] {
            if (self)
                self->refreshShortcuts();
        });
    }
    auto* modeRow = new QuietStackingRow;
    m_holdMode = new QButtonGroup(card);
    auto* pressOnce
        = new QRadioButton(Style::text("settings.dictation.press_once_option", "Press once to start and stop"), card);
    auto* hold = new QRadioButton(Style::text("settings.dictation.hold_to_talk_option", "Hold to talk"), card);
    pressOnce->setObjectName(QStringLiteral("pressOnceOption"));
    hold->setObjectName(QStringLiteral("holdToTalkOption"));
    auto* radioStyle = new QuietRadioStyle(scheme, this); // outlives the card and its buttons
    pressOnce->setStyle(radioStyle);
    hold->setStyle(radioStyle);
    m_holdMode->addButton(pressOnce, 0);
    m_holdMode->addButton(hold, 1);
    modeRow->addWidget(pressOnce);
    modeRow->addWidget(hold);
    modeRow->addStretch(1);
    ptt->addLayout(modeRow);
    m_holdCaption = Style::label({}, 11.5, QFont::Normal, pal.soft, card);
    ptt->addWidget(m_holdCaption);
    connect(m_holdMode, &QButtonGroup::idClicked, this,
        [](int id) { UserDefaults::standard().set(prefKey(PrefsKey::dictateHoldToTalk), id == 1); });

    // Where the bar shows.
    column->addWidget(Style::divider(pal, card));
    QVBoxLayout* surface = Style::labeledBlock(column, hudText("hud_panel.surface_label", "Show the dictation bar"),
        hudText("hud_panel.open_hint", "Click the bar to start or stop a dictation"), pal, card);
    m_surface = new QComboBox(card);
    m_surface->setObjectName(QStringLiteral("surfacePicker"));
    for (HUDSurfaceMode mode : {HUDSurfaceMode::both, HUDSurfaceMode::dockedOnly, HUDSurfaceMode::menuBarOnly})
        m_surface->addItem(HUDPanelCopy::surfaceName(mode), toRaw(mode));
    surface->addWidget(m_surface, 0, Qt::AlignLeft);
    connect(m_surface, &QComboBox::activated, this,
        [this](int index) { setSurface(m_surface->itemData(index).toString()); });

    // The resting tab's colour.
    column->addWidget(Style::divider(pal, card));
    QVBoxLayout* plate = Style::labeledBlock(column, hudText("hud_panel.plate_label", "HUD color"),
        hudText("hud_panel.plate_hint", "Pick the resting tab's color, or let it follow your theme"), pal, card);
    m_plates = new QWidget(card);
    auto* plates = new QHBoxLayout(m_plates);
    plates->setContentsMargins(0, 0, 0, 0);
    plates->setSpacing(10);
    auto* autoChip = new QPushButton(hudText("hud_panel.plate_auto", "Auto"), m_plates);
    autoChip->setObjectName(QStringLiteral("plate.auto"));
    autoChip->setCheckable(true);
    autoChip->setCursor(Qt::PointingHandCursor);
    connect(autoChip, &QPushButton::clicked, this, [] { setTabPlate(QStringLiteral("auto")); });
    plates->addWidget(autoChip);
    for (HUDTabPlateColor color : HUDTabPlate::pastels) {
        auto* swatch = new PlateSwatch(color, scheme, m_plates);
        swatch->setObjectName(QStringLiteral("plate.") + toRaw(color));
        connect(swatch, &QAbstractButton::clicked, this, [color] { setTabPlate(toRaw(color)); });
        plates->addWidget(swatch);
    }
    plates->addStretch(1);
    plate->addWidget(m_plates);

    // The recognizer.
    column->addWidget(Style::divider(pal, card));
    QVBoxLayout* engine = Style::labeledBlock(column,
        L10n::string(prefKey("library.transcription_engine.title"), QStringLiteral("Library"),
            QStringLiteral("Transcription engine")),
        L10n::string(prefKey("library.transcription_engine.helper"), QStringLiteral("Library"),
            QStringLiteral("Klavon-2 is more accurate and faster than the Whisper-family engine, and runs on this "
                           "computer where this copy of Tollvane includes it. Below, whether it does.")),
        pal, card);
    engine->addWidget(new TranscriptionEngineSettingsControl(card));

    // The voice model, with a hint when the interface language has a better one.
    column->addWidget(Style::divider(pal, card));
    QVBoxLayout* voice = Style::labeledBlock(column, Style::text("settings.dictation.voice_model_title", "Voice model"),
        Style::text("settings.dictation.voice_model_helper",
            "Each model downloads once, then works offline. Bigger models catch far more of what you say, including "
            "names like Claude, ChatGPT, and Ollama."),
        pal, card);
    m_model = new QComboBox(card);
    m_model->setObjectName(QStringLiteral("voiceModelPicker"));
    Style::narrowable(m_model);
    voice->addWidget(m_model, 0, Qt::AlignLeft);
    m_modelState = Style::label({}, 11.5, QFont::Normal, pal.soft, card);
    m_modelState->setObjectName(QStringLiteral("modelStateCaption"));
    voice->addWidget(m_modelState);
    m_modelAction = new QPushButton(card);
    m_modelAction->setObjectName(QStringLiteral("modelDownloadButton"));
    m_modelAction->setCursor(Qt::PointingHandCursor);
    voice->addWidget(m_modelAction, 0, Qt::AlignLeft);
    connect(m_modelAction, &QPushButton::clicked, this, [] {
        WhisperModelOffer* downloads
            = DictationCardHost::shared().modelDownloads ? DictationCardHost::shared().modelDownloads() : nullptr;
        if (!downloads)
            return;
        if (!downloads->downloadingModel().isEmpty())
            downloads->cancelDownload();
        else if (downloads->download(Prefs::model()))
            MarrowbeckLog::write(
                QStringLiteral("whisper download: %1 started from the Dictation pane").arg(Prefs::model()));
    });
    if (WhisperModelOffer* downloads
        = DictationCardHost::shared().modelDownloads ? DictationCardHost::shared().modelDownloads() : nullptr)
        connect(downloads, &WhisperModelOffer::downloadChanged, this, [this, downloads] {
            // Progress moves the caption only; an ended download changes the picker's labels too.
            if (downloads->downloadingModel().isEmpty())
                refresh();
            else
                refreshModelState();
        });
    m_upgradeHint = Style::label({}, 11.5, QFont::Normal, pal.soft, card);
    m_upgradeHint->setObjectName(QStringLiteral("modelUpgradeHint"));
    voice->addWidget(m_upgradeHint);
    connect(m_model, &QComboBox::activated, this, [this](int index) {
        UserDefaults::standard().set(prefKey(PrefsKey::model), m_model->itemData(index).toString());
    });

    // The meeting model: automatic or one already downloaded.
    column->addWidget(Style::divider(pal, card));
    QVBoxLayout* meeting = Style::labeledBlock(column,
        Style::text("settings.dictation.meeting_model_title", "Meeting model"),
        Style::text("settings.dictation.meeting_model_helper",
            "Meetings can record on a bigger model than dictation. Automatic picks the most accurate model you have "
            "already downloaded. Only downloaded models appear here."),
        pal, card);
    m_meetingModel = new QComboBox(card);
    m_meetingModel->setObjectName(QStringLiteral("meetingModelPicker"));
    Style::narrowable(m_meetingModel);
    meeting->addWidget(m_meetingModel, 0, Qt::AlignLeft);
    connect(m_meetingModel, &QComboBox::activated, this, [this](int index) {
        UserDefaults::standard().set(prefKey(PrefsKey::meetingModel), m_meetingModel->itemData(index).toString());
    });

    // Tidying with AI.
    column->addWidget(Style::divider(pal, card));
    QVBoxLayout* tidy = Style::labeledBlock(column, Style::text("settings.dictation.tidy_up_title", "Tidy up my words"),
        Style::text("settings.dictation.tidy_up_helper",
            "Tollvane automatically fixes punctuation, drops filler words like \"um\" and \"uh\", and keeps your "
            "meaning intact."),
        pal, card);
    auto* tidyRow = new QuietSwitchRow(
        Style::text("settings.dictation.clean_up_with_ai_toggle", "Tidy up my dictation with AI"), scheme, card);
    m_tidy = tidyRow->control();
    m_tidy->setObjectName(QStringLiteral("tidySwitch"));
    tidy->addWidget(tidyRow);
    connect(m_tidy, &QAbstractButton::clicked, this,
        [](bool on) { UserDefaults::standard().set(prefKey(PrefsKey::useClaude), on); });

    // The vocabulary: a field that adds on Return, the terms as chips.
    column->addWidget(Style::divider(pal, card));
    QVBoxLayout* vocabulary = Style::labeledBlock(column,
        Style::text("settings.dictation.vocabulary_title", "Names & terms to spell right"),
        Style::text(
            "settings.dictation.vocabulary_helper", "Names, acronyms, products, one per line, or comma-separated."),
        pal, card);
    m_termField = new QLineEdit(card);
    m_termField->setObjectName(QStringLiteral("vocabularyField"));
    m_termField->setPlaceholderText(Style::text("settings.dictation.vocabulary_placeholder", "Add a term"));
    vocabulary->addWidget(m_termField);
    connect(m_termField, &QLineEdit::returnPressed, this, &DictationCard::commitPendingVocabularyTerm);
    m_chipHost = new QWidget(card);
    m_chipHost->setObjectName(QStringLiteral("vocabularyChips"));
    m_chips = new QuietFlowLayoutWidget(m_chipHost, 6);
    m_chips->setContentsMargins(0, 0, 0, 0);
    vocabulary->addWidget(m_chipHost);
    m_vocabularyCaption = Style::label({}, 11.5, QFont::Normal, pal.soft, card);
    m_vocabularyCaption->setObjectName(QStringLiteral("vocabularyCaption"));
    vocabulary->addWidget(m_vocabularyCaption);

    column->addWidget(Style::divider(pal, card));
    QVBoxLayout* bias = Style::labeledBlock(column,
        Style::text("settings.advanced.bias_transcription_title", "Bias transcription toward my vocabulary"),
        Style::text("settings.advanced.bias_transcription_helper",
            "On by default. Your vocabulary above is fed into the voice model itself, which helps with rare names "
            "and terms. On smaller models this can still drop or reshape ordinary words, and it doesn't guarantee "
            "every name will be heard correctly."),
        pal, card);
    auto* biasRow = new QuietSwitchRow(
        Style::text("settings.advanced.bias_transcription_toggle", "Bias transcription"), scheme, card);
    m_bias = biasRow->control();
    m_bias->setObjectName(QStringLiteral("biasSwitch"));
    bias->addWidget(biasRow);
    connect(m_bias, &QAbstractButton::clicked, this,
        [](bool on) { UserDefaults::standard().set(prefKey(PrefsKey::biasTranscription), on); });

    // The list is read once per card; later edits go through it.
    m_vocabulary = VocabularyListEdit {
        VocabularyListEdit::dedupedCaseInsensitively(Glossary::parseCustom(Prefs::customTerms().value_or(QString())))};
    rebuildChips();
    refreshMeetingModels();
    connect(&PrefsStore::shared(), &PrefsStore::changed, this, [this](const QString& k) {
        static const QStringList watched {prefKey(PrefsKey::dictateHoldToTalk), prefKey(PrefsKey::hudSurfaceMode),
            prefKey(PrefsKey::hudTabPlate), prefKey(PrefsKey::model), prefKey(PrefsKey::appLanguage),
            prefKey(PrefsKey::meetingModel), prefKey(PrefsKey::useClaude), prefKey(PrefsKey::biasTranscription)};
        if (watched.contains(k))
            refresh();
    });
    refresh();
}

DictationCard::~DictationCard()
{
    // The shortcuts may have gone first, at the application's end: only those still given are told.
    GlobalHotkeys* hotkeys = DictationCardHost::shared().hotkeys ? DictationCardHost::shared().hotkeys() : nullptr;
    if (m_watched && hotkeys == m_watched)
        m_watched->unwatch(m_watch);
}

void DictationCard::refreshShortcuts()
{
    const QStringList lines
        = DictationCardHost::shared().triggerLines ? DictationCardHost::shared().triggerLines() : QStringList();
    m_trigger->setText(lines.join(QLatin1Char('\n')));
    m_trigger->setVisible(!lines.isEmpty());
    // Where the desktop's own lines say how dictation starts here, the fixed hint would contradict them (no
    // hold-to-talk on Wayland, AltGr in place of right Alt); and a shortcut no key reaches is not offered to edit.
    m_holdHint->setVisible(lines.isEmpty());
    GlobalHotkeys* hotkeys = DictationCardHost::shared().hotkeys ? DictationCardHost::shared().hotkeys() : nullptr;
    for (QWidget* row : m_recorderRows)
        row->setVisible(!hotkeys || hotkeys->isAvailable());
}

void DictationCard::refresh()
{
    const bool holdToTalk = Prefs::dictateHoldToTalk();
    m_holdMode->button(holdToTalk ? 1 : 0)->setChecked(true);
    m_holdCaption->setText(holdToTalk
            ? Style::text("settings.dictation.hold_to_talk_description",
                "Hold the shortcut down to record. Release it to transcribe.")
            : Style::text("settings.dictation.press_once_description",
                "Press the shortcut once to start recording, press it again to stop and transcribe."));
    refreshShortcuts();

    m_surface->setCurrentIndex(m_surface->findData(toRaw(Prefs::hudSurfaceMode())));
    const QString plate = toRaw(HUDBarPrefs::tabPlate());
    for (auto* button : m_plates->findChildren<QAbstractButton*>())
        button->setChecked(button->objectName() == QStringLiteral("plate.") + plate);

    const QString recommended = recommendedModelId();
    const QString store = StableModelStore::defaultRoot();
    m_model->clear();
    for (const WhisperModel& model : ModelCatalog::all())
        m_model->addItem(
            modelMenuLabel(model, recommended, StableModelStore::installedWhisperFile(store, model.id).has_value()),
            model.id);
    // A stored model the catalogue does not offer leaves the picker without a selection; it is never rewritten.
    m_model->setCurrentIndex(m_model->findData(Prefs::model()));
    refreshModelState();
    const auto better = upgradeHintModel();
    m_upgradeHint->setVisible(better.has_value());
    if (better)
        m_upgradeHint->setText(QStringLiteral("✦ ")
            + L10n::format(
                Style::text("settings.dictation.mac_can_run_model", "This computer can run “%@” for better accuracy."),
                {*better}));
    m_meetingModel->setCurrentIndex(std::max(0, m_meetingModel->findData(Prefs::meetingModel().value_or(QString()))));
    m_tidy->setChecked(Prefs::useClaude());
    m_bias->setChecked(Prefs::biasTranscription());
}

void DictationCard::refreshModelState()
{
    const QString chosen = Prefs::model();
    const bool installed = StableModelStore::installedWhisperFile(StableModelStore::defaultRoot(), chosen).has_value();
    WhisperModelOffer* downloads
        = DictationCardHost::shared().modelDownloads ? DictationCardHost::shared().modelDownloads() : nullptr;
    // Until the chosen model's file is here, the packaged recognizer decodes: said, not hidden behind its name.
    m_modelState->setVisible(!installed);
    m_modelAction->setVisible(!installed && downloads);
    if (installed)
        return;
    const QString running = downloads ? downloads->downloadingModel() : QString();
    const std::optional<QString> failure = downloads ? downloads->failure(chosen) : std::nullopt;
    if (running == chosen) {
        m_modelState->setText(L10n::format(
            Style::text("settings.dictation.model_downloading", "Downloading… %d%%"), {qint64(downloads->downloadPercent())}));
        m_modelAction->setText(Style::text("settings.dictation.model_download_cancel", "Cancel"));
    } else if (failure) {
        m_modelState->setText(L10n::format(
            Style::text("settings.dictation.model_download_failed", "Download failed: %@."), {*failure}));
        m_modelAction->setText(Style::text("settings.dictation.model_download_retry", "Retry"));
    } else {
        m_modelState->setText(Style::text("settings.dictation.model_not_installed",
            "Not downloaded yet: the packaged recognizer decodes your dictation until it is."));
        m_modelAction->setText(Style::text("settings.dictation.model_download", "Download"));
    }
    // One download at a time: another model's blocks this one's button until it ends.
    m_modelAction->setEnabled(running.isEmpty() || running == chosen);
}

void DictationCard::setSurface(const QString& raw)
{
    const auto mode = fromRaw<HUDSurfaceMode>(raw);
    if (!mode)
        return;
    UserDefaults::standard().set(prefKey(PrefsKey::hudSurfaceMode), toRaw(*mode));
    MarrowbeckBar& bar = MarrowbeckBar::shared();
    bar.ensurePanel();
    bar.applySurfaceVisibility();
}

void DictationCard::setTabPlate(const QString& raw)
{
    if (const auto plate = fromRaw<HUDTabPlateColor>(raw))
        Prefs::setHudTabPlateColor(*plate);
}

QString DictationCard::recommendedModelId()
{
    if (Prefs::appLanguage().value_or(LanguageCatalog::defaultSelection(Prefs::systemLanguageCode()))
        == QLatin1String("en"))
        return QStringLiteral("small.en");
    if (const auto multilingual = ModelCatalog::multilingualRecommended())
        return multilingual->id;
    return QStringLiteral("small.en");
}

std::optional<QString> DictationCard::upgradeHintModel()
{
    const auto current = ModelCatalog::model(Prefs::model());
    const auto recommended = ModelCatalog::model(recommendedModelId());
    if (!current || !recommended || int(current->tier) >= int(recommended->tier))
        return std::nullopt;
    return recommended->displayName;
}

void DictationCard::refreshMeetingModels()
{
    const QString root = StableModelStore::defaultRoot();
    QStringList installed;
    m_meetingModel->clear();
    m_meetingModel->addItem(
        Style::text("settings.dictation.meeting_model_automatic", "Automatic (best downloaded)"), QString());
    for (const WhisperModel& model : ModelCatalog::all())
        if (StableModelStore::installedWhisperFile(root, model.id)) {
            installed.append(model.id);
            m_meetingModel->addItem(model.displayName, model.id);
        }
    const QString stored = Prefs::meetingModel().value_or(QString());
    if (!stored.isEmpty() && !installed.contains(stored))
        UserDefaults::standard().set(prefKey(PrefsKey::meetingModel), QString());
    m_meetingModel->setCurrentIndex(std::max(0, m_meetingModel->findData(Prefs::meetingModel().value_or(QString()))));
}

void DictationCard::commitPendingVocabularyTerm()
{
    const QString typed = m_termField->text().trimmed();
    if (typed.isEmpty())
        return;
    VocabularyListEdit edit = m_vocabulary;
    edit.add(typed);
    m_vocabulary = edit;
    storeTerms();
    m_termField->clear();
}

void DictationCard::removeTerm(const QString& term)
{
    m_vocabulary.terms.removeAll(term);
    storeTerms();
}

void DictationCard::storeTerms()
{
    UserDefaults::standard().set(prefKey(PrefsKey::customTerms), m_vocabulary.terms.join(QLatin1Char('\n')));
    rebuildChips();
}

QWidget* DictationCard::chipFor(const QString& term) const
{
    for (QWidget* chip : m_chipHost->findChildren<QWidget*>(QStringLiteral("vocabularyChip")))
        if (chip->property("term").toString() == term)
            return chip;
    return nullptr;
}

void DictationCard::rebuildChips()
{
    while (QLayoutItem* item = m_chips->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    const QuietPal pal(m_scheme);
    for (const QString& term : m_vocabulary.terms)
        m_chips->addWidget(termChip(term, pal, m_chipHost, [this, term] { removeTerm(term); }));
    const int count = int(m_vocabulary.terms.size());
    m_vocabularyCaption->setVisible(count >= vocabularyCaptionFrom);
    m_vocabularyCaption->setText(L10n::format(Style::text("settings.dictation.vocabulary_near_cap_caption",
                                                  "%d of %d terms used. Vault names and tags share this budget."),
        {qint64(count), qint64(vocabularyBudget)}));
}

} // namespace tollvane
