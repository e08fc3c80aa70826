#pragma once
#include "foundation/NotificationCenter.h"

#include <QWidget>

class QComboBox;
class QLabel;

namespace tollvane {

class KlavonModelController;
class UserDefaults;

// The settings control that chooses the transcription engine: a menu of the in-house engine and Whisper,
// bound to the user default "transcriptionEngine", and under it, while the in-house engine is chosen, whether
// its model is on this machine. Main thread; it owns no state beyond what it shows.
class TranscriptionEngineSettingsControl : public QWidget {
    Q_OBJECT
public:
    explicit TranscriptionEngineSettingsControl(QWidget* parent = nullptr);
    TranscriptionEngineSettingsControl(UserDefaults& defaults, KlavonModelController& model, QWidget* parent = nullptr);

    QComboBox* menu() const { return m_menu; }
    QLabel* caption() const { return m_caption; }

private:
    void reload();

    UserDefaults& m_defaults;
    KlavonModelController& m_model;
    QComboBox* m_menu;
    QLabel* m_caption;
    NotificationObservation m_observer;
};

} // namespace tollvane
