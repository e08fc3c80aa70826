#pragma once
#include "onboarding/AccountService.h"
#include "onboarding/OnboardingStep.h"
#include "onboarding/PermissionFacts.h"
#include "onboarding/ProviderOption.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace tollvane {

class AnalyticsEvent;
class CodexAuthClient;

// The state and rules of the first-run flow, apart from its widgets: the step, the live preferences the pages edit
// (every write goes to the standard defaults at once), the view state of each page, the primary button's label, gate
// and action, Back, and finishing. Work that may block (the Claude Code search, the keychain, the audio server) runs on
// the thread pool and lands here on the main thread. Every change is one changed() signal. Main thread only.
class OnboardingFlow : public QObject {
    Q_OBJECT
public:
    enum class ClaudeStatus { notFound, notSignedIn, ready };

    // What the flow asks of the rest of the application; each empty member has the default said beside it.
    struct Environment {
        AccountService* auth = nullptr; // required
        CodexAuthClient* codex = nullptr; // the shared client
        std::function<bool()> bundledLocalAvailable; // the shipped model's manifest in the local model store
        std::function<std::optional<QString>()> resolveClaude; // the cleanup resolver, caller "onboarding"
        // The ChatGPT sign-in through the browser; `done` with true once the credential is stored.
        std::function<void(std::function<void(bool)> done)> codexLogin;
        // What the session gives dictation; `done` runs later on the main thread. Nothing ready when empty.
        std::function<void(std::function<void(PermissionFacts)> done)> permissions;
        std::function<void(const AnalyticsEvent&)> capture; // the analytics facade (which drops while unconfigured)
        std::function<void()> relaunch; // the application relauncher
    };

    explicit OnboardingFlow(Environment environment, QObject* parent = nullptr);
    ~OnboardingFlow() override;

    static constexpr bool multilingual = false;

    OnboardingStep step() const { return m_step; }
    AccountService& auth() const { return *m_env.auth; }

    // --- the frame
    QString primaryLabel() const;
    bool primaryEnabled() const;
    bool primaryShowsArrow() const { return m_step != OnboardingStep::done; }
    bool backOffered() const { return OnboardingStepMachine::canGoBack(m_step); }
    void primaryAction();
    void applyPrimaryOutcome(const OnboardingStepMachine::PrimaryOutcome& outcome);
    void goBack();
    // The view was shown: the permissions are read again; the first time, the start event and the first step.
    void appeared();
    // The application became active again.
    void activated();

    // --- provisioning
    QString cleanupProvider() const;
    bool useClaude() const;
    bool bundledLocalAvailable() const { return m_bundledLocalAvailable; }
    ClaudeStatus claudeStatus() const { return m_claudeStatus; }
    bool claudeChecking() const { return m_claudeChecking; }
    bool codexConnected() const { return m_codexConnected; }
    bool codexSigningIn() const { return m_codexSigningIn; }
    std::optional<QString> codexError() const { return m_codexError; }
    bool provisionProviderConnected() const;
    QList<ProviderOption> offeredProviders() const { return ProviderOptions::offered(m_bundledLocalAvailable); }
    bool isSelected(ProviderOption option) const { return cleanupProvider() == ProviderOptions::toRaw(option); }
    void provisionAppeared();
    void tapProvider(ProviderOption option);
    void skipCleanup();
    void checkClaudeAgain();
    void signInWithChatGPT();
    void useExistingCodexLogin();

    // --- vault
    // The field's text: as typed this session, else the stored root.
    QString vaultFolderPath() const { return m_vaultTyped; }
    // Every edit: the field keeps the text as typed, the preference gets its absolute form.
    void editVaultFolderPath(const QString& text);
    // The chooser's answer: nothing when dismissed.
    void folderChosen(const std::optional<QString>& chosenPath);
    bool vaultFolderReady() const;
    bool vaultHintShown() const;
    // Why Next waits on this step; none when it does not.
    std::optional<QString> vaultBlockedReason() const;
    // A typed folder that does not exist yet is offered, not refused.
    bool vaultFolderCreatable() const;
    void createVaultFolder();
    // Where the chooser opens: the typed folder when it exists, else the home folder.
    QString vaultChooserStart() const;
    bool vaultFolderChosenThisSession() const { return m_vaultChosenThisSession; }

    // --- permissions
    const PermissionFacts& permissions() const { return m_permissions; }
    bool micGranted() const { return m_permissions.microphone; }
    bool axGranted() const { return m_permissions.keys; }
    bool permissionsRead() const { return m_permissionsRead; }
    void readPermissions();

    // --- language (never shown while the flow is not multilingual)
    QString selectedLanguage() const { return m_selectedLanguage; }
    void tapLanguage(const QString& code);

    // --- account
    QString email() const { return m_email; }
    void setEmail(const QString& email);
    bool tosAccepted() const { return m_tosAccepted; }
    void setTosAccepted(bool accepted);
    bool termsGateOpen() const;
    bool sendEnabled() const;
    void sendMagicLink();
    void signInWithGoogle();
    // Past the account step without signing in: no backend may be reachable from this machine. Cloud cleanup
    // cannot answer without an account, so it is switched off, and the done step says so.
    void continueWithoutAccount();
    bool cloudNeedsAccount() const;
    bool cleanupOffForMissingAccount() const { return m_cleanupOffForMissingAccount; }

    // --- done
    bool modelWarm() const { return m_modelWarm; }
    void setModelWarm(bool warm);

signals:
    void changed();
    // Finishing without a relaunch: the shell hands the window to the library.
    void finished();

private:
    void setStep(OnboardingStep step);
    void trackStep(OnboardingStep step);
    void finish();
    void refreshProviderConnectionState();
    void authChanged();
    void capture(const AnalyticsEvent& event) const;
    CodexAuthClient& codex() const;

    Environment m_env;
    OnboardingStep m_step = OnboardingStep::welcome;
    bool m_hasFiredStart = false;
    bool m_bundledLocalAvailable = false;
    ClaudeStatus m_claudeStatus = ClaudeStatus::notFound;
    bool m_claudeChecking = false;
    bool m_codexConnected = false;
    bool m_codexSigningIn = false;
    std::optional<QString> m_codexError;
    bool m_vaultChosenThisSession = false;
    QString m_vaultTyped;
    bool m_vaultCreateFailed = false;
    PermissionFacts m_permissions;
    bool m_permissionsRead = false;
    QString m_selectedLanguage;
    QString m_email;
    bool m_tosAccepted = false;
    bool m_wasSignedIn = false;
    bool m_cleanupOffForMissingAccount = false;
    bool m_modelWarm = false;
};

} // namespace tollvane
