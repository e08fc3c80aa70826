#pragma once
#include "design/ColorScheme.h"
#include "window/chrome/ShellStatusBar.h"

#include <QDateTime>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

namespace tollvane {

// The thin bar at the foot of the main window: notes count and sync age on the left; local mode, the engine and
// connected agents on the right. The window passes the values (the engine preference, whether the in-house model
// is ready) and the note chrome's two status texts; the clock ticks every 30 s.
class ShellStatusBarView : public QWidget {
    Q_OBJECT
public:
    struct Texts {
        std::function<QString(const ShellStatusBar::Age&)> vaultSynced;
        std::function<QString(int)> agentsConnected;
    };
    explicit ShellStatusBarView(Texts texts, QWidget* parent = nullptr);

    void setScheme(ColorScheme scheme);
    void setNoteCount(int count);
    void setLastSynced(const std::optional<QDateTime>& lastSynced);
    // The vault's folder is gone: no count and no sync are claimed for it.
    void setVaultGone(bool gone);
    void setWhisperModelID(const QString& id);
    void setTranscriptionEngine(const QString& engine);
    void setKlavonModelReady(bool ready);
    // The packaged recognizer's name when it, not a Whisper model, serves dictation; it is then the engine shown.
    void setPackagedRecognizer(const std::optional<QString>& name);
    void setAgents(int approvedAgentCount, bool secondBrainEnabled);
    void setNow(const QDateTime& now); // the clock; the ticker sets it

    // The texts in display order, the dots included.
    QStringList texts() const;
    QString engineLabel() const;
    QString engineTooltip() const;
    QSize sizeHint() const override { return {600, 26}; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent*) override;

private:
    Texts m_texts;
    ColorScheme m_scheme = ColorScheme::light;
    int m_noteCount = 0;
    std::optional<QDateTime> m_lastSynced;
    bool m_vaultGone = false;
    QString m_whisperModelID = QStringLiteral("small.en");
    QString m_engine = QStringLiteral("klavon2");
    bool m_klavonReady = false;
    std::optional<QString> m_packagedRecognizer;
    int m_agents = 0;
    bool m_secondBrain = false;
    QDateTime m_now = QDateTime::currentDateTimeUtc();
    QTimer m_ticker;
    QRectF m_engineRect;
    QRectF m_countRect; // the notes count, whose help says what it leaves out
};

} // namespace tollvane
