#pragma once
#include "design/ColorScheme.h"
#include "settings/SettingsPane.h"
#include "speech/VocabularyListEdit.h"

#include <QStringList>
#include <QWidget>
#include <functional>

class QButtonGroup;
class QComboBox;
class QKeySequenceEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tollvane {

class GlobalHotkeys;
class WhisperModelOffer;
class QuietSwitch;
class QuietFlowLayoutWidget;

// What the running application gives the dictation card: what this desktop session lacks for dictation with what
// the user can do (the bind command where no shortcut reaches us; empty where everything works), and the global
// shortcuts whose bindings the recorders change. Filled once by the application; inert until then. Main thread.
struct DictationCardHost {
    std::function<QStringList()> triggerLines;
    std::function<GlobalHotkeys*()> hotkeys;
    // The one model downloader (the bar's offer), through which the voice model's download runs here too.
    std::function<WhisperModelOffer*()> modelDownloads;
    static DictationCardHost& shared();
};

// The dictation card: push-to-talk and the shortcuts, where the dictation bar shows and its tab colour, the
// recognizer and the models for dictation and meetings, tidying with AI, the custom vocabulary and its bias, each
// bound to its preference. The surface picker acts at once (the bar shows or hides), and the chosen voice model's
// download starts, shows its progress, stops and is retried here through the host's downloader; nothing here
// starts a session. Main thread.
class DictationCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int vocabularyBudget = 50;
    static constexpr int vocabularyCaptionFrom = 40;

    explicit DictationCard(ColorScheme scheme, QWidget* parent = nullptr);
    ~DictationCard() override;

    QComboBox* surfacePicker() const { return m_surface; }
    QComboBox* voiceModelPicker() const { return m_model; }
    QComboBox* meetingModelPicker() const { return m_meetingModel; }
    QuietSwitch* tidySwitch() const { return m_tidy; }
    QuietSwitch* biasSwitch() const { return m_bias; }
    QLineEdit* termField() const { return m_termField; }
    QLabel* vocabularyCaption() const { return m_vocabularyCaption; }
    QLabel* triggerNotice() const { return m_trigger; }
    QLabel* upgradeHint() const { return m_upgradeHint; }
    QLabel* modelStateCaption() const { return m_modelState; }
    // Download, Cancel or Retry for the chosen voice model; hidden once it is installed or with no downloader.
    QPushButton* modelDownloadButton() const { return m_modelAction; }
    QStringList terms() const { return m_vocabulary.terms; }
    QWidget* chipFor(const QString& term) const;

    // Stores a surface mode's raw value and shows or hides the bar; any other text changes nothing.
    static void setSurface(const QString& raw);
    // Stores a plate colour's raw value; any other text changes nothing.
    static void setTabPlate(const QString& raw);
    // The model recommended for the interface language, and whether the stored model ranks below it.
    static QString recommendedModelId();
    static std::optional<QString> upgradeHintModel();
    // The installed meeting models; a stored meeting model no longer installed falls back to automatic.
    void refreshMeetingModels();

    void commitPendingVocabularyTerm();
    void removeTerm(const QString& term);

private:
    void refresh();
    // What the desktop gives dictation and the shortcut rows: read again whenever a shortcut or what the desktop
    // said of one changes (a chord set in a recorder, the desktop's later answer).
    void refreshShortcuts();
    void refreshModelState();
    void rebuildChips();
    void storeTerms();

    ColorScheme m_scheme;
    QButtonGroup* m_holdMode = nullptr;
    QLabel* m_holdCaption = nullptr;
    QLabel* m_trigger = nullptr;
    QLabel* m_holdHint = nullptr; // "Hold Right Alt to talk", where nothing says otherwise
    QList<QWidget*> m_recorderRows; // the shortcut recorders, where a shortcut can reach the application
    GlobalHotkeys* m_watched = nullptr;
    int m_watch = 0;
    QComboBox* m_surface = nullptr;
    QWidget* m_plates = nullptr;
    QComboBox* m_model = nullptr;
    QLabel* m_upgradeHint = nullptr;
    QLabel* m_modelState = nullptr;
    QPushButton* m_modelAction = nullptr;
    QComboBox* m_meetingModel = nullptr;
    QuietSwitch* m_tidy = nullptr;
    QLineEdit* m_termField = nullptr;
    QWidget* m_chipHost = nullptr;
    QuietFlowLayoutWidget* m_chips = nullptr;
    QLabel* m_vocabularyCaption = nullptr;
    QuietSwitch* m_bias = nullptr;
    VocabularyListEdit m_vocabulary;
};

class DictationSettingsPane : public SettingsPane {
public:
    explicit DictationSettingsPane(ColorScheme scheme)
        : m_scheme(scheme)
    {
    }
    QString id() const override { return QStringLiteral("dictation"); }
    SettingsSection section() const override { return SettingsSection::dictation; }
    QString railTitle() const override { return SettingsSections::title(section()); }
    QString railIcon() const override { return SettingsSections::systemImage(section()); }
    QWidget* createWidget(QWidget* parent) override { return new DictationCard(m_scheme, parent); }

private:
    ColorScheme m_scheme;
};

} // namespace tollvane
