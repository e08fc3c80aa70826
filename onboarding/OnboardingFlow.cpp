#include "onboarding/OnboardingFlow.h"
#include "cleanup/CleanupProviderCommit.h"
#include "cleanup/claude/ClaudeCleaner.h"
#include "design/L10n.h"
#include "diagnostics/Analytics.h"
#include "diagnostics/AnalyticsEvent.h"
#include "foundation/OffMainThread.h"
#include "onboarding/FinishPlan.h"
#include "onboarding/OnboardingLanguage.h"
#include "onboarding/OnboardingSession.h"
#include "onboarding/ToSAcceptance.h"
#include "onboarding/VaultFolderReadiness.h"
#include "vault/VaultLocation.h"
#include "platform/settings/UserDefaults.h"
#include "providers/BundledLocalModel.h"
#include "providers/CodexAuth.h"
#include "providers/CodexLogin.h"
#include "services/Prefs.h"
#include "speech/LanguageCatalog.h"
#include "speech/MultilingualModelPlan.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace tollvane {

namespace {

QString t(const char* key, const char* defaultText)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Onboarding"), QString::fromUtf8(defaultText));
}

QString key(const char* k)
{
    return QString::fromLatin1(k);
}

// Spaces and tabs at both ends, as the address field is trimmed.
QString trimmedSpacesAndTabs(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace

OnboardingFlow::OnboardingFlow(Environment environment, QObject* parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
    Q_ASSERT(m_env.auth);
    m_vaultTyped = VaultLocation::storedRoot().value_or(QString());
    if (!m_env.bundledLocalAvailable)
        m_env.bundledLocalAvailable = [] {
            return QFileInfo::exists(
                QDir(BundledLocalModel::defaultStoreRoot()).filePath(BundledLocalModel::builtinManifestRelativePath()));
        };
    if (!m_env.resolveClaude)
        m_env.resolveClaude = [] { return ClaudeCleaner::resolveClaudePath(QStringLiteral("onboarding")); };
    if (!m_env.codexLogin)
        m_env.codexLogin = [this](std::function<void(bool)> done) {
            auto* login = new CodexLogin(this);
            login->login([login, done = std::move(done)](Result<CodexAuthJson, CodexLoginFlow::LoginError> outcome) {
                done(outcome.isOk());
                login->deleteLater();
            });
        };
    if (!m_env.capture)
        m_env.capture = [](const AnalyticsEvent& event) { Analytics::shared().capture(event); };
    m_selectedLanguage = OnboardingLanguage::initialSelection(
        UserDefaults::standard().string(key(PrefsKey::appLanguage)), Prefs::systemLanguageCode());
    m_wasSignedIn = m_env.auth->isSignedIn();
    connect(m_env.auth, &AccountService::changed, this, &OnboardingFlow::authChanged);
}

OnboardingFlow::~OnboardingFlow() = default;

void OnboardingFlow::capture(const AnalyticsEvent& event) const
{
    m_env.capture(event);
}

CodexAuthClient& OnboardingFlow::codex() const
{
    return m_env.codex ? *m_env.codex : CodexAuthClient::shared();
}

// --- the frame

QString OnboardingFlow::primaryLabel() const
{
    switch (m_step) {
    case OnboardingStep::welcome:
        return t("onboarding.controls.primary_label.lets_go", "Let's go");
    case OnboardingStep::language:
    case OnboardingStep::account:
        return t("onboarding.controls.primary_label.continue", "Continue");
    case OnboardingStep::provisionAI:
    case OnboardingStep::vault:
    case OnboardingStep::permissions:
        return t("onboarding.controls.primary_label.next", "Next");
    case OnboardingStep::done:
        return t("onboarding.controls.primary_label.start_dictating", "Start dictating");
    }
    return {};
}

bool OnboardingFlow::primaryEnabled() const
{
    switch (m_step) {
    case OnboardingStep::welcome:
    case OnboardingStep::language:
    case OnboardingStep::done:
        return true;
    case OnboardingStep::provisionAI:
        return provisionProviderConnected();
    case OnboardingStep::vault:
        return vaultFolderReady();
    case OnboardingStep::permissions:
        // Linux grants nothing: the rows say what is missing and why, and the user goes on either way.
        return true;
    case OnboardingStep::account:
        return m_env.auth->isSignedIn();
    }
    return false;
}

void OnboardingFlow::primaryAction()
{
    if (!primaryEnabled())
        return;
    if (m_step == OnboardingStep::language) {
        UserDefaults::standard().set(key(PrefsKey::appLanguage), m_selectedLanguage);
        UserDefaults::standard().set(QStringLiteral("dictationLanguage"), m_selectedLanguage);
        capture(AnalyticsEvent::languageSelected(m_selectedLanguage));
    } else if (m_step == OnboardingStep::provisionAI && provisionProviderConnected()) {
        UserDefaults::standard().set(key(PrefsKey::useClaude), true);
    }
    applyPrimaryOutcome(OnboardingStepMachine::primaryOutcome(m_step, multilingual));
}

void OnboardingFlow::applyPrimaryOutcome(const OnboardingStepMachine::PrimaryOutcome& outcome)
{
    if (outcome.kind == OnboardingStepMachine::PrimaryOutcome::Kind::next) {
        setStep(outcome.step);
        return;
    }
    capture(AnalyticsEvent::plain(AnalyticsEvent::Case::onboardingCompleted));
    finish();
}

void OnboardingFlow::goBack()
{
    const std::optional<OnboardingStep> earlier = OnboardingStepMachine::goingBack(m_step, multilingual);
    if (!earlier)
        return;
    capture(AnalyticsEvent::onboardingBack(analyticsName(m_step)));
    m_env.auth->resetInFlightPhase();
    setStep(*earlier);
}

void OnboardingFlow::setStep(OnboardingStep step)
{
    m_step = step;
    trackStep(step);
    if (step == OnboardingStep::provisionAI)
        provisionAppeared();
    if (step == OnboardingStep::permissions)
        readPermissions();
    emit changed();
}

void OnboardingFlow::trackStep(OnboardingStep step)
{
    OnboardingSession::setCurrentStep(step);
    capture(AnalyticsEvent::onboardingStepViewed(analyticsName(step)));
}

void OnboardingFlow::appeared()
{
    readPermissions();
    if (m_hasFiredStart)
        return;
    m_hasFiredStart = true;
    capture(AnalyticsEvent::plain(AnalyticsEvent::Case::onboardingStarted));
    trackStep(m_step);
    emit changed();
}

void OnboardingFlow::activated()
{
    readPermissions();
}

void OnboardingFlow::finish()
{
    // Nothing is granted to a running process on Linux, so what the session offers at the end is what it offered
    // at the start: finishing never relaunches.
    const QList<FinishEffect> effects = FinishPlan::flowEffects(axGranted(), axGranted());
    UserDefaults::standard().set(key(PrefsKey::hasOnboarded), true);
    if (effects.contains(FinishEffect::relaunch) && m_env.relaunch) {
        m_env.relaunch();
        return;
    }
    emit finished();
}

// --- provisioning

QString OnboardingFlow::cleanupProvider() const
{
    return Prefs::cleanupProvider();
}

bool OnboardingFlow::useClaude() const
{
    return Prefs::useClaude();
}

bool OnboardingFlow::provisionProviderConnected() const
{
    return ProvisionReadiness::connected(
        {cleanupProvider(), m_bundledLocalAvailable, m_claudeStatus == ClaudeStatus::ready, m_codexConnected});
}

void OnboardingFlow::provisionAppeared()
{
    m_bundledLocalAvailable = m_env.bundledLocalAvailable();
    // The stored value itself: the flow's default is not a choice.
    const std::optional<QString> raw = UserDefaults::standard().string(key(PrefsKey::cleanupProvider));
    if (const std::optional<QString> pick = OnboardingLocalDefault::preselect(raw, m_bundledLocalAvailable))
        Prefs::setCleanupProvider(*pick);
    refreshProviderConnectionState();
    emit changed();
}

void OnboardingFlow::tapProvider(ProviderOption option)
{
    const QString current = cleanupProvider();
    if (option == ProviderOption::tollvane) {
        const CloudCleanupToggle::Write write = CloudCleanupToggle::turnOn(current);
        if (write.previousProvider)
            Prefs::setCloudCleanupPreviousProvider(write.previousProvider);
    }
    const QString raw = ProviderOptions::toRaw(option);
    Prefs::setCleanupProvider(raw);
    capture(AnalyticsEvent::providerSelected(raw));
    refreshProviderConnectionState();
    emit changed();
}

void OnboardingFlow::skipCleanup()
{
    UserDefaults::standard().set(key(PrefsKey::useClaude), false);
    applyPrimaryOutcome(OnboardingStepMachine::primaryOutcome(m_step, multilingual));
}

void OnboardingFlow::refreshProviderConnectionState()
{
    const QString provider = cleanupProvider();
    if (provider == QLatin1String("claude")) {
        checkClaudeAgain();
    } else if (provider == QLatin1String("chatgpt")) {
        CodexAuthClient* client = &codex();
        OffMainThread::onPool<bool>(
            this, [client] { return client->loadStored().has_value(); },
            [this](bool stored) {
                m_codexConnected = stored;
                emit changed();
            });
    }
}

void OnboardingFlow::checkClaudeAgain()
{
    m_claudeChecking = true;
    emit changed();
    // The search may wait for the login shell's PATH: never on the main thread.
    OffMainThread::onPool<std::optional<QString>>(this, m_env.resolveClaude, [this](std::optional<QString> path) {
        m_claudeChecking = false;
        m_claudeStatus = path ? ClaudeStatus::ready : ClaudeStatus::notFound;
        emit changed();
    });
}

void OnboardingFlow::signInWithChatGPT()
{
    if (m_codexSigningIn)
        return;
    m_codexSigningIn = true;
    m_codexError.reset();
    emit changed();
    QPointer<OnboardingFlow> self(this);
    m_env.codexLogin([self](bool ok) {
        if (!self)
            return;
        if (ok) {
            self->m_codexConnected = true;
            self->capture(AnalyticsEvent::providerConnected(QStringLiteral("chatgpt")));
        } else {
            self->m_codexError = t("onboarding.provision_ai.chatgpt.sign_in_error",
                "Couldn't sign in to ChatGPT, try again, or connect later in Settings.");
            self->capture(AnalyticsEvent::providerConnectFailed(QStringLiteral("chatgpt")));
        }
        self->m_codexSigningIn = false;
        emit self->changed();
    });
}

void OnboardingFlow::useExistingCodexLogin()
{
    CodexAuthClient* client = &codex();
    // The other tool's login goes into the keychain and nowhere else; it counts as connected only once the keychain
    // gives it back, so a refused save never shows as a connection.
    OffMainThread::onPool<bool>(
        this, [client] { return client->importFromCodexCLI().has_value() && client->loadStored().has_value(); },
        [this](bool imported) {
            if (!imported)
                return;
            m_codexConnected = true;
            capture(AnalyticsEvent::providerConnected(QStringLiteral("chatgpt")));
            emit changed();
        });
}

// --- vault

void OnboardingFlow::editVaultFolderPath(const QString& text)
{
    if (text == m_vaultTyped)
        return;
    m_vaultTyped = text;
    m_vaultCreateFailed = false;
    // Stored absolute, so no reader ever sees a "~" or a path relative to the working folder; the application
    // takes no vault from it until the flow finishes.
    UserDefaults::standard().set(key(PrefsKey::vaultFolderPath), VaultLocation::storedForm(text));
    if (!VaultFolderReadiness::ready(text))
        m_vaultChosenThisSession = false;
    emit changed();
}

void OnboardingFlow::folderChosen(const std::optional<QString>& chosenPath)
{
    if (!chosenPath || chosenPath->isEmpty()) {
        capture(AnalyticsEvent::vaultChooserCanceled(QStringLiteral("canceled")));
        return;
    }
    const QString path = QDir::cleanPath(QFileInfo(*chosenPath).absoluteFilePath());
    if (!QFileInfo(path).isDir()) {
        capture(AnalyticsEvent::vaultChooserCanceled(QStringLiteral("unusable")));
        return;
    }
    UserDefaults::standard().set(key(PrefsKey::vaultFolderPath), path);
    m_vaultTyped = path;
    m_vaultCreateFailed = false;
    m_vaultChosenThisSession = true;
    capture(AnalyticsEvent::plain(AnalyticsEvent::Case::vaultFolderChosen));
    emit changed();
}

bool OnboardingFlow::vaultFolderReady() const
{
    return VaultFolderReadiness::ready(vaultFolderPath());
}

bool OnboardingFlow::vaultHintShown() const
{
    return VaultFolderReadiness::hintShown(vaultFolderPath());
}

std::optional<QString> OnboardingFlow::vaultBlockedReason() const
{
    if (m_vaultCreateFailed)
        return L10n::string(QStringLiteral("onboarding.vault.create_failed_hint"), QStringLiteral("Onboarding"),
            QStringLiteral("Couldn't create that folder here. Choose another."));
    if (m_vaultTyped.trimmed().isEmpty())
        return L10n::string(QStringLiteral("onboarding.vault.folder_needed_hint"), QStringLiteral("Onboarding"),
            QStringLiteral("Type a folder for your notes, or choose one, to go on."));
    if (vaultFolderReady())
        return std::nullopt;
    if (vaultFolderCreatable())
        return L10n::string(QStringLiteral("onboarding.vault.folder_missing_hint"), QStringLiteral("Onboarding"),
            QStringLiteral("That folder doesn't exist yet. Create it, or choose another."));
    return L10n::string(QStringLiteral("onboarding.vault.folder_not_found_hint"), QStringLiteral("Onboarding"),
        QStringLiteral("That isn't a folder. Choose a folder, or type one that does."));
}

bool OnboardingFlow::vaultFolderCreatable() const
{
    const QString root = VaultLocation::storedForm(m_vaultTyped);
    return !root.isEmpty() && !QFileInfo::exists(root);
}

void OnboardingFlow::createVaultFolder()
{
    const QString root = VaultLocation::storedForm(m_vaultTyped);
    if (root.isEmpty() || !vaultFolderCreatable())
        return;
    if (QDir().mkpath(root) && QFileInfo(root).isDir()) {
        m_vaultTyped = root;
        m_vaultCreateFailed = false;
        UserDefaults::standard().set(key(PrefsKey::vaultFolderPath), root);
    } else {
        m_vaultCreateFailed = true;
    }
    emit changed();
}

QString OnboardingFlow::vaultChooserStart() const
{
    const QString root = VaultLocation::storedForm(m_vaultTyped);
    return !root.isEmpty() && QFileInfo(root).isDir() ? root : QDir::homePath();
}

// --- permissions

void OnboardingFlow::readPermissions()
{
    if (!m_env.permissions) {
        m_permissionsRead = true;
        return;
    }
    m_env.permissions([self = QPointer<OnboardingFlow>(this)](PermissionFacts facts) {
        if (!self)
            return;
        const bool first = !self->m_permissionsRead;
        self->m_permissionsRead = true;
        if (!first && facts == self->m_permissions)
            return;
        self->m_permissions = std::move(facts);
        emit self->changed();
    });
}

// --- language

void OnboardingFlow::tapLanguage(const QString& code)
{
    m_selectedLanguage = code;
    if (LanguageCatalog::contains(code)) {
        UserDefaults::standard().set(key(PrefsKey::appLanguage), code);
        UserDefaults::standard().set(QStringLiteral("AppleLanguages"), QStringList {code});
    }
    MultilingualModelDownload::applyIfNeeded();
    emit changed();
}

// --- account

void OnboardingFlow::setEmail(const QString& email)
{
    m_email = email;
    emit changed();
}

void OnboardingFlow::setTosAccepted(bool accepted)
{
    m_tosAccepted = accepted;
    emit changed();
}

bool OnboardingFlow::termsGateOpen() const
{
    const AccountService::Phase phase = m_env.auth->phase();
    return m_tosAccepted || phase == AccountService::Phase::awaitingCode || phase == AccountService::Phase::verifying
        || phase == AccountService::Phase::signedIn;
}

bool OnboardingFlow::sendEnabled() const
{
    return !trimmedSpacesAndTabs(m_email).isEmpty() && m_env.auth->phase() != AccountService::Phase::sendingCode
        && termsGateOpen();
}

void OnboardingFlow::sendMagicLink()
{
    if (!sendEnabled())
        return;
    capture(AnalyticsEvent::accountSignInStarted(QStringLiteral("magic_link")));
    m_env.auth->sendMagicLink(trimmedSpacesAndTabs(m_email));
}

void OnboardingFlow::signInWithGoogle()
{
    if (!termsGateOpen())
        return;
    capture(AnalyticsEvent::accountSignInStarted(QStringLiteral("google")));
    m_env.auth->signInWithGoogle();
}

bool OnboardingFlow::cloudNeedsAccount() const
{
    return cleanupProvider() == QLatin1String("tollvane") && useClaude();
}

void OnboardingFlow::continueWithoutAccount()
{
    if (m_step != OnboardingStep::account || m_env.auth->isSignedIn())
        return;
    if (cloudNeedsAccount()) {
        // A provider that cannot answer is never left on as if it were ready.
        UserDefaults::standard().set(key(PrefsKey::useClaude), false);
        m_cleanupOffForMissingAccount = true;
    }
    applyPrimaryOutcome(OnboardingStepMachine::primaryOutcome(m_step, multilingual));
}

void OnboardingFlow::authChanged()
{
    const bool signedIn = m_env.auth->isSignedIn();
    if (signedIn && !m_wasSignedIn) {
        capture(AnalyticsEvent::accountSignedIn(m_env.auth->lastSignInMethod().value_or(QStringLiteral("unknown"))));
        if (m_tosAccepted) {
            ToSSyncPlan::recordNewAcceptance(*m_env.auth, QDateTime::currentDateTimeUtc());
            capture(AnalyticsEvent::tosAccepted(QString::fromLatin1(ToSAcceptance::currentVersion)));
        }
    }
    m_wasSignedIn = signedIn;
    emit changed();
}

// --- done

void OnboardingFlow::setModelWarm(bool warm)
{
    if (warm == m_modelWarm)
        return;
    m_modelWarm = warm;
    emit changed();
}

} // namespace tollvane
