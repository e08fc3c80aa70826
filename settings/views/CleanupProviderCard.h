#pragma once
#include "cleanup/CleanupHealth.h"
#include "cleanup/CleanupHealthModel.h"
#include "cleanup/claude/ClaudeCLI.h"
#include "design/ColorScheme.h"
#include "providers/LocalModelDownload.h"
#include "providers/OpenRouterProvider.h"
#include "providers/TollvaneAPIProvider.h"
#include "settings/AIModelPaneLayout.h"
#include "settings/SettingsPane.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>

class QDialog;
class QVBoxLayout;

namespace tollvane {

class AIModelPaneView;
class CodexAuthClient;
class CodexLogin;
class QuietSwitch;

// Whether the Claude Code tool was found, and where.
struct ClaudeCLIStatus {
    enum class Kind { ready, notFound, notSignedIn };
    Kind kind = Kind::notFound;
    QString path; // for ready
    static ClaudeCLIStatus ready(QString p) { return {Kind::ready, std::move(p)}; }
    static ClaudeCLIStatus notFound() { return {}; }
    static ClaudeCLIStatus notSignedIn() { return {Kind::notSignedIn, {}}; }
    bool operator==(const ClaudeCLIStatus&) const = default;
};

// What the card asks of the rest of the application; each empty member takes the shared service.
struct CleanupCardServices {
    std::function<std::optional<QString>(const QString& caller)> resolveClaudePath;
    std::function<ClaudeCLI::Outcome()> testClaude; // blocks: run on the thread pool
    std::function<void(std::function<void(TollvaneAPIProvider::Result)>)> probeCloud;
    std::function<bool()> signedIn; // the maker's account; by default the cloud session's, which the account feeds
    std::function<void(CleanupHealth::Provider, std::function<void(CleanupHealthRetry::ProbeOutcome)>)> probe;
    std::function<void(const QString& baseURL, std::function<void(bool)>)> ollamaAvailable;
    std::function<void(const QString& baseURL, double timeout, std::function<void(QStringList)>)> ollamaModels;
    std::function<void(const QString& system, const QString& user, const QString& model, const QString& key,
        double timeout, std::function<void(OpenRouterProvider::Result)>)>
        openRouterComplete;
    CodexAuthClient* codex = nullptr;
    std::function<CodexLogin*(QObject* parent)> makeCodexLogin;
    LocalModelDownloadController* download = nullptr;
    QString localModelStore; // the local model store's root; the default one when empty
};

// What the first-run flow owns and the card shows: the Claude Code setup prompt and install page, and the cloud
// disclosure's bullets. Filled once by the application; the copy button and link stay hidden until it is.
struct CleanupCardTexts {
    std::function<QString()> claudeSetupPrompt;
    std::function<QUrl()> claudeInstallURL;
    std::function<QStringList()> cloudLearnMoreBullets;
    static CleanupCardTexts& shared();
};

// The AI model pane's host: it holds every state the pane and the engine details show (which engine is open, each
// test's state, what was found of Claude Code, ChatGPT, Ollama and OpenRouter, the local model's download), acts on
// their clicks, and draws the pane again after every change. Above the pane the switch of AI tidying; the Ollama
// detail adds the server's address, committed on Return. Main thread; results of the services come back to it.
class CleanupProviderCard : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* requestedPaneKey = "settingsRequestedAIModelPane";
    // Where the local model is downloaded from when set (a mirror, or a test's server); the maker's host otherwise.
    static constexpr const char* localModelDownloadURLKey = "localModelDownloadURL";

    explicit CleanupProviderCard(ColorScheme scheme, CleanupCardServices services = {}, QWidget* parent = nullptr);
    ~CleanupProviderCard() override;

    AIModelPaneView* pane() const { return m_pane; }
    QuietSwitch* aiSwitch() const { return m_aiSwitch; }

    // The page's operations, as the pane's clicks call them.
    void pickEngine(const QString& id);
    void applyAIModelFocus(const QString& requestedPane);
    void refreshClaudeStatus();
    void testClaudeConnection();
    void testTollvaneConnection();
    void testChatGPTConnection();
    void testOllamaConnection();
    void testOpenRouterConnection();
    void refreshOllamaAvailability();
    void refreshOllamaModels();
    void refreshCodexConnection();
    void signInWithChatGPT();
    void signOutOfChatGPT();
    void importCodexLogin();
    // What the key field holds, as typed; nothing is saved until the editing is finished.
    void setOpenRouterKey(const QString& typed);
    // Saves the typed key to the keychain off the main thread (an empty one deletes the item), once per change;
    // the pane then says when it failed, or when no keyring runs and the key lasts only until the program quits.
    void saveOpenRouterKey();
    bool openRouterKeySaving() const { return m_openRouterKeySaving; }
    // The line shown under the key field, if any.
    std::optional<QString> openRouterKeyNotice() const;
    void loadOpenRouterKeyIfNeeded();
    void copyClaudeSetupPrompt();
    void startLocalModelDownload();

    // What the pane shows, for the host's checks.
    QString focusedEngine() const { return m_focusedEngine; }
    bool focusPicked() const { return m_focusPicked; }
    const ClaudeCLIStatus& claudeStatus() const { return m_claudeStatus; }
    const ProviderConnectionTest::State& claudeTestState() const { return m_claudeTest; }
    const ProviderConnectionTest::State& tollvaneTestState() const { return m_tollvaneTest; }
    const ProviderConnectionTest::State& chatgptTestState() const { return m_chatgptTest; }
    const ProviderConnectionTest::State& ollamaTestState() const { return m_ollamaTest; }
    std::optional<bool> ollamaAvailable() const { return m_ollamaAvailable; }
    QStringList ollamaInstalledModels() const { return m_ollamaModels; }
    bool codexConnected() const { return m_codexConnected; }
    bool codexSigningIn() const { return m_codexSigningIn; }
    std::optional<QString> codexError() const { return m_codexError; }
    QString openRouterKey() const { return m_openRouterKey; }
    bool openRouterTesting() const { return m_openRouterTesting; }
    const std::optional<OpenRouterConnectionTest::Outcome>& openRouterOutcome() const { return m_openRouterOutcome; }
    std::optional<qint64> openRouterLatencyMs() const { return m_openRouterLatency; }
    bool setupPromptCopied() const { return m_setupPromptCopied; }

    // The cloud engine's state as the pane reports it.
    bool cloudOn() const;
    std::optional<AIModelPaneLayout::CloudProblem> cloudProblem() const;

    // The local model's state: installed only when its manifest and the files it lists are whole.
    enum class LocalModelState { downloading, failed, available, installed };
    LocalModelState localModelState() const;
    double localModelFraction() const;
    static QString percentText(double fraction);
    // The Ollama server's status line and failed test: "not detected at" the stored address.
    static QString ollamaNotDetected(const QString& baseURL);

signals:
    // Every redraw of the pane, after the new one is in place.
    void redrawn();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRedraw();
    void redraw();
    QWidget* engineDetail(const QString& id, QWidget* parent);
    QWidget* cloudDetail(QWidget* parent);
    QWidget* localModelDetail(QWidget* parent);
    QWidget* claudeDetail(QWidget* parent);
    QWidget* chatgptDetail(QWidget* parent);
    QWidget* ollamaDetail(QWidget* parent);
    QWidget* openRouterDetail(QWidget* parent);
    QWidget* providerTestRow(
        const ProviderConnectionTest::State& state, std::function<void()> action, QWidget* parent, const QString& name);
    void providerChanged(const QString& oldValue, const QString& newValue);
    void localActivityChanged();
    void showCloudLearnMore();
    void browseForClaudePath();
    // Runs `apply` on the main thread when `card` still exists there.
    static void onMain(QPointer<CleanupProviderCard> card, std::function<void()> apply);

    ColorScheme m_scheme;
    CleanupCardServices m_services;
    QVBoxLayout* m_column = nullptr;
    QuietSwitch* m_aiSwitch = nullptr;
    AIModelPaneView* m_pane = nullptr;
    bool m_redrawPending = false;
    bool m_shownOnce = false;
    QString m_provider; // the stored provider as last seen, for change handling

    QString m_focusedEngine;
    bool m_focusPicked = false;
    bool m_toneExpanded = false;
    AppToneProfiles m_toneProfiles;
    ClaudeCLIStatus m_claudeStatus;
    ProviderConnectionTest::State m_claudeTest = ProviderConnectionTest::Idle {};
    ProviderConnectionTest::State m_tollvaneTest = ProviderConnectionTest::Idle {};
    ProviderConnectionTest::State m_chatgptTest = ProviderConnectionTest::Idle {};
    ProviderConnectionTest::State m_ollamaTest = ProviderConnectionTest::Idle {};
    bool m_setupPromptCopied = false;
    bool m_claudeAdvanced = false;
    std::optional<bool> m_ollamaAvailable;
    QStringList m_ollamaModels;
    bool m_codexConnected = false;
    bool m_codexSigningIn = false;
    std::optional<QString> m_codexError;
    QPointer<CodexLogin> m_codexLogin;
    QString m_openRouterKey;
    bool m_openRouterKeyLoaded = false;
    // The key as last handed to the keychain (nothing: not since the pane opened), and how that went.
    std::optional<QString> m_openRouterKeySaved;
    bool m_openRouterKeySaving = false;
    bool m_openRouterKeyEdited = false;
    bool m_openRouterKeyInMemoryOnly = false;
    std::optional<QString> m_openRouterKeySaveError;
    bool m_openRouterTesting = false;
    std::optional<OpenRouterConnectionTest::Outcome> m_openRouterOutcome;
    std::optional<qint64> m_openRouterLatency;
    LocalModelAddonState::Activity m_lastActivity;
    QPointer<QDialog> m_learnMore;
};

class CleanupSettingsPane : public SettingsPane {
public:
    explicit CleanupSettingsPane(ColorScheme scheme)
        : m_scheme(scheme)
    {
    }
    QString id() const override { return QStringLiteral("cleanup"); }
    SettingsSection section() const override { return SettingsSection::cleanup; }
    QString railTitle() const override { return SettingsSections::title(section()); }
    QString railIcon() const override { return SettingsSections::systemImage(section()); }
    QWidget* createWidget(QWidget* parent) override { return new CleanupProviderCard(m_scheme, {}, parent); }

private:
    ColorScheme m_scheme;
};

} // namespace tollvane
