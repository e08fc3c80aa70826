#pragma once
#include "design/ColorScheme.h"
#include "platform/crypto/SecureBytes.h"

#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;

namespace tollvane {

class VaultQuietField;
class VaultQuietPrimaryButton;
class VaultSpinner;

// Opens a locked vault with the recovery phrase, in two steps: the phrase, proved by opening sealed notes of the
// vault; then a new password, wrapped around the recovered key into the key file, and only then is the session
// unlocked. There is no way through without a new password. The recovered key lives only in this view, in
// wiping memory. Main thread; each check and save is one job on the thread pool, and a working flag refuses a
// second start.
class RecoveryPhraseUnlockView : public QWidget {
    Q_OBJECT
public:
    enum class Step { phrase, newPassword };

    RecoveryPhraseUnlockView(QString vaultRoot, std::function<void()> onRecovered, std::function<void()> onCancel,
        ColorScheme scheme, QWidget* parent = nullptr);

    Step step() const { return m_step; }
    bool isWorking() const { return m_working; }
    std::optional<QString> errorText() const { return m_errorText; }
    QPlainTextEdit* phraseEditor() const { return m_phrase; }
    VaultQuietField* newPasswordField() const { return m_newPassword; }
    QPushButton* unlockButton() const;
    QPushButton* backButton() const { return m_back; }
    QPushButton* saveButton() const;

    void submitPhrase();
    void savePassword();

signals:
    // After each job's result is applied.
    void workFinished();

private:
    QWidget* makePhraseStep(ColorScheme scheme);
    QWidget* makeNewPasswordStep(ColorScheme scheme);
    bool phraseIsEmpty() const;
    // Once the phrase gave the key: the editor holds nothing of it, nor can undo bring it back.
    void clearPhrase();
    void setError(const std::optional<QString>& text);
    void applyState();

    QString m_vaultRoot;
    std::function<void()> m_onRecovered;
    std::function<void()> m_onCancel;
    Step m_step = Step::phrase;
    SecureBytes m_key; // the new-password step's key
    bool m_working = false;
    std::optional<QString> m_errorText;

    QStackedLayout* m_steps = nullptr;
    QPlainTextEdit* m_phrase = nullptr;
    QWidget* m_phraseFrame = nullptr;
    VaultQuietField* m_newPassword = nullptr;
    VaultQuietPrimaryButton* m_unlock = nullptr;
    VaultQuietPrimaryButton* m_save = nullptr;
    QPushButton* m_back = nullptr;
    QLabel* m_phraseError = nullptr;
    QLabel* m_passwordError = nullptr;
    VaultSpinner* m_phraseSpinner = nullptr;
    VaultSpinner* m_passwordSpinner = nullptr;
    ColorScheme m_scheme;
};

} // namespace tollvane
