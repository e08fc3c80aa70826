#include "app/OnboardingShell.h"

#include "accounts/AuthService.h"
#include "accounts/views/AccountSheet.h"
#include "app/DictationCommand.h"
#include "app/UpdaterModel.h"
#include "design/L10n.h"
#include "dictation/controller/DictationController.h"
#include "foundation/OffMainThread.h"
#include "onboarding/AccountService.h"
#include "onboarding/FinishPlan.h"
#include "onboarding/OnboardingFlow.h"
#include "onboarding/ToSAcceptance.h"
#include "onboarding/views/OnboardingView.h"
#include "platform/audio/PulseAudioDevices.h"
#include "services/Prefs.h"
#include "services/ShellLog.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QIcon>
#include <QPointer>
#include <QUuid>
#include <mutex>

namespace tollvane {

namespace {

std::mutex g_waysMutex;
std::function<DictationWays::Facts()> g_ways;
std::function<void()> g_startCallDetection;

// The microphone as the recorder will find it: the audio server's default source.
std::pair<bool, QString> microphone()
{
    PulseAudioDevices devices;
    const std::optional<AudioDeviceInfo> source = devices.defaultSource();
    if (!source) {
        if (devices.sources().empty())
            return {false,
                QStringLiteral("No audio server answered, or it has no microphone (PulseAudio, or "
                               "PipeWire's PulseAudio service).")};
        return {false, QStringLiteral("The audio server has no default microphone.")};
    }
    if (source->isMonitor)
        return {false, QStringLiteral("The default input is a speaker's monitor, not a microphone.")};
    return {true,
        QStringLiteral("Recording from %1").arg(source->description.isEmpty() ? source->name : source->description)};
}

// The first run's account step over the application's account service.
class AuthAccountService final : public AccountService {
public:
    explicit AuthAccountService(AuthService& auth)
        : m_auth(&auth)
    {
        connect(&auth, &AuthService::changed, this, &AccountService::changed);
    }
    bool isSignedIn() const override { return m_auth && m_auth->isSignedIn(); }
    Phase phase() const override { return m_auth ? Phase(int(m_auth->phase())) : Phase::idle; }
    std::optional<QString> email() const override { return m_auth ? m_auth->email() : std::nullopt; }
    std::optional<QString> lastError() const override { return m_auth ? m_auth->lastError() : std::nullopt; }
    std::optional<QString> lastSignInMethod() const override
    {
        return m_auth ? m_auth->lastSignInMethod() : std::nullopt;
    }
    std::optional<QString> sessionNotKeptNotice() const override
    {
        return m_auth ? AccountSheet::notKeptNotice(*m_auth) : std::nullopt;
    }
    void sendMagicLink(const QString& email) override
    {
        if (m_auth)
            m_auth->sendMagicLink(email);
    }
    void signInWithGoogle() override
    {
        if (m_auth)
            m_auth->signInWithGoogle();
    }
    void resetInFlightPhase() override
    {
        if (m_auth)
            m_auth->resetInFlightPhase();
    }
    void recordTosAcceptance(const QDateTime& acceptedAt, const QString& version, std::function<void(bool)> done) override
    {
        const std::optional<QUuid> user = m_auth ? m_auth->currentUserID() : std::nullopt;
        if (!user) {
            QMetaObject::invokeMethod(this, [done = std::move(done)] { done(false); }, Qt::QueuedConnection);
            return;
        }
        ToSAcceptance::writeToProfile(
            m_auth->client(), user->toString(QUuid::WithoutBraces).toUpper(), acceptedAt, version, std::move(done));
    }

private:
    QPointer<AuthService> m_auth;
};
static_assert(int(AccountService::Phase::signedIn) == int(AuthService::Phase::signedIn));

std::unique_ptr<AccountService> makeAccountService()
{
    if (AuthService* auth = AuthService::shared())
        return std::make_unique<AuthAccountService>(*auth);
    return std::make_unique<NoAccountService>();
}

} // namespace

OnboardingShell::OnboardingShell(QObject* parent)
    : QObject(parent)
    , m_accounts(makeAccountService())
{
}

OnboardingShell::~OnboardingShell() = default;

void OnboardingShell::setDictationWays(std::function<DictationWays::Facts()> facts)
{
    std::lock_guard lock(g_waysMutex);
    g_ways = std::move(facts);
}

QStringList OnboardingShell::bindHelpLines(const DictationWays::Facts& ways)
{
    // This desktop's way alone where it is known; every one where it is not.
    const bool known = ways.gnome || ways.plasma || ways.sway;
    QStringList lines;
    if (ways.gnome || !known)
        lines << QStringLiteral("GNOME: Settings → Keyboard → Keyboard Shortcuts → Custom Shortcuts, command “%1”")
                     .arg(DictationCommandLine::bindableCommand());
    if (ways.plasma || !known)
        lines << QStringLiteral("KDE Plasma: System Settings → Shortcuts → Add New → Command or Script, command “%1”")
                     .arg(DictationCommandLine::bindableCommand());
    if (ways.sway || !known)
        lines << QStringLiteral("Sway and other wlroots compositors: in the config, “bindsym Ctrl+Alt+y exec %1”")
                     .arg(DictationCommandLine::bindableCommand());
    lines << QStringLiteral("Meetings and quick capture bind the same way: “%1” and “%2”")
                 .arg(DictationCommandLine::bindableCommand(DictationCommand::meetingToggle),
                     DictationCommandLine::bindableCommand(DictationCommand::capture));
    return lines;
}

TalkWays OnboardingShell::talkWays(const DictationWays::Facts& ways)
{
    const QString hold = ways.pushToTalk.isEmpty() ? QString()
        : ways.pushToTalkOnAltGr                   ? QStringLiteral("AltGr")
                                                   : QStringLiteral("Right Alt");
    return {hold, ways.shortcut, ways.shortcut.isEmpty() ? ways.shortcutFailure : QString()};
}

PermissionFacts OnboardingShell::keysFacts(const DictationWays::Facts& ways)
{
    PermissionFacts facts;
    facts.talk = talkWays(ways);
    const bool trigger = !ways.shortcut.isEmpty() || !ways.pushToTalk.isEmpty();
    facts.keys = trigger && !ways.delivery.isEmpty();
    facts.keysLines = DictationWays::lines(ways);
    if (facts.keysLines.isEmpty()) {
        // Everything is there: say what it is.
        facts.keysLines << QStringLiteral("Shortcut: %1").arg(ways.shortcut)
                        << QStringLiteral("Hold to talk: %1").arg(ways.pushToTalk)
                        << QStringLiteral("Paste: Ctrl+V through %1").arg(ways.delivery);
    }
    if (ways.shortcut.isEmpty())
        facts.keysLines << bindHelpLines(ways);
    return facts;
}

void OnboardingShell::readPermissions(QObject* receiver, std::function<void(PermissionFacts)> done)
{
    std::function<DictationWays::Facts()> ways;
    {
        std::lock_guard lock(g_waysMutex);
        ways = g_ways;
    }
    PermissionFacts keys;
    if (ways) {
        keys = keysFacts(ways());
    } else {
        keys.keysLines << QStringLiteral("The shortcuts are still being set up.");
    }
    OffMainThread::onPool<std::pair<bool, QString>>(
        receiver, &microphone, [keys, done = std::move(done)](std::pair<bool, QString> mic) {
            PermissionFacts facts = keys;
            facts.microphone = mic.first;
            facts.microphoneDetail = mic.second;
            done(facts);
        });
}

QWidget* OnboardingShell::makeView(ColorScheme scheme, QWidget* parent)
{
    if (m_flow) {
        m_view = new OnboardingView(*m_flow, scheme, m_hooks, parent);
        return m_view;
    }
    OnboardingFlow::Environment env;
    env.auth = m_accounts.get();
    env.permissions = [this](std::function<void(PermissionFacts)> done) { readPermissions(this, std::move(done)); };
    env.relaunch = [] { AppRelauncher::restart(); };
    m_flow = new OnboardingFlow(std::move(env), this);
    DictationController& dictation = DictationController::shared();
    m_flow->setModelWarm(dictation.modelWarm());
    connect(&dictation, &DictationController::modelWarmChanged, m_flow, &OnboardingFlow::setModelWarm);
    connect(m_flow, &OnboardingFlow::finished, this, &OnboardingShell::finished);

    OnboardingPageHooks& hooks = m_hooks;
    hooks.chooseFolder = [](QWidget* parent, const QString& startIn) -> std::optional<QString> {
        // The desktop's own chooser where the platform theme offers it.
        QFileDialog dialog(parent, QString(), startIn);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setLabelText(QFileDialog::Accept,
            L10n::string(QStringLiteral("onboarding.vault.choose_panel_prompt"), QStringLiteral("Onboarding"),
                QStringLiteral("Choose Vault")));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().constFirst();
    };
    hooks.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    hooks.mascot = QIcon(QStringLiteral(":/app/QuonGlyph.svg")).pixmap(240, 240);
    m_view = new OnboardingView(*m_flow, scheme, hooks, parent);
    return m_view;
}

void OnboardingShell::setStartCallDetection(std::function<void()> start)
{
    g_startCallDetection = std::move(start);
}

void OnboardingShell::handOver()
{
    DictationController::shared().installHUD();
    const bool anyDetection = Prefs::detectSlackHuddles() || Prefs::detectTeams() || Prefs::detectGoogleMeet()
        || Prefs::detectZoom() || Prefs::detectDiscord();
    if (FinishPlan::handOverEffects(anyDetection).contains(FinishEffect::startCallDetection) && g_startCallDetection)
        g_startCallDetection();
    ShellLog::write(QStringLiteral("onboarding: finished, the window shows the library"));
}

void OnboardingShell::retryPendingTerms()
{
    ToSSyncPlan::retryPendingIfNeeded(*m_accounts);
}

} // namespace tollvane
