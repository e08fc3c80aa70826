#include "settings/views/CleanupProviderCard.h"
#include "accounts/AuthService.h"
#include "cleanup/CleanupProviderCommit.h"
#include "cleanup/claude/ClaudeCleaner.h"
#include "design/L10n.h"
#include "design/QuietPal.h"
#include "dictation/bar/CodexConnectionProbe.h"
#include "packages/TollvaneAPIClient/TollvaneAPISession.h"
#include "platform/keychain/Keychain.h"
#include "platform/settings/UserDefaults.h"
#include "providers/BundledLocalModel.h"
#include "providers/CodexAuth.h"
#include "providers/CodexLogin.h"
#include "providers/OllamaProvider.h"
#include "services/Prefs.h"
#include "services/PrefsStore.h"
#include "services/ShellLog.h"
#include "settings/SettingsCopy.h"
#include "settings/SettingsRoute.h"
#include "settings/views/AIModelPaneView.h"
#include "settings/views/SettingsControlKit.h"
#include "settings/views/SettingsQuietViews.h"
#include "settings/views/SleekBrutalPalette.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace tollvane {

namespace {

using Pal = SleekBrutalPalette;
using Style = SettingsQuietStyle;
using T = ProviderConnectionTest;

QString prefName(const char* key)
{
    return QString::fromLatin1(key);
}

UserDefaults& defaults()
{
    return UserDefaults::standard();
}

QLabel* cardLabel(const QString& text, double size, QFont::Weight weight, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(Style::font(size, weight));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    return label;
}

QWidget* column(QWidget* parent, int spacing)
{
    auto* w = new QWidget(parent);
    auto* box = new QVBoxLayout(w);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(spacing);
    return w;
}

// A line of the details' controls: it wraps where the pane is narrow (beside a panel).
QWidget* row(QWidget* parent, int spacing)
{
    auto* w = new QWidget(parent);
    new SBWrapRow(w, spacing);
    return w;
}

void add(QWidget* into, QWidget* child, int stretch = 0)
{
    child->setParent(into);
    if (auto* box = qobject_cast<QBoxLayout*>(into->layout()))
        box->addWidget(child, stretch);
    else if (auto* wrap = dynamic_cast<SBWrapRow*>(into->layout()))
        wrap->addWidget(child, stretch);
}

// A row's flexible space: what its line leaves.
void addStretch(QWidget* line)
{
    if (auto* wrap = dynamic_cast<SBWrapRow*>(line->layout()))
        wrap->addStretch();
}

bool isTesting(const T::State& state)
{
    return std::holds_alternative<T::Testing>(state);
}

qint64 elapsedMs(const QElapsedTimer& timer)
{
    return qint64(timer.nsecsElapsed() / 1'000'000);
}

QString ollamaBaseURL()
{
    return Prefs::ollamaBaseURL();
}

} // namespace

CleanupCardTexts& CleanupCardTexts::shared()
{
    static CleanupCardTexts texts;
    return texts;
}

CleanupProviderCard::CleanupProviderCard(ColorScheme scheme, CleanupCardServices services, QWidget* parent)
    : QWidget(parent)
    , m_scheme(scheme)
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("cleanupProviderCard"));
    // The shared services stand in for every seam a caller left empty.
    CleanupCardServices& s = m_services;
    if (!s.resolveClaudePath)
        s.resolveClaudePath = [](const QString& caller) { return ClaudeCleaner::resolveClaudePath(caller); };
    if (!s.testClaude)
        s.testClaude = [] { return ClaudeCleaner::testConnection(); };
    if (!s.probeCloud)
        s.probeCloud = [](std::function<void(TollvaneAPIProvider::Result)> done) {
            TollvaneAPIProvider::shared().probe(std::move(done));
        };
    if (!s.signedIn)
        s.signedIn = [] { return apiclient::TollvaneAPISession::shared().isSignedIn(); };
    if (!s.probe)
        s.probe = [](CleanupHealth::Provider provider, std::function<void(CleanupHealthRetry::ProbeOutcome)> done) {
            if (const CleanupHealthRetry::Probe probe = CleanupHealthRetry::probe())
                probe(provider, std::move(done));
            else
                done(CleanupHealthRetry::ProbeOutcome::unreachable);
        };
    if (!s.ollamaAvailable)
        s.ollamaAvailable = [](const QString& url, std::function<void(bool)> done) {
            OllamaProvider::shared().isAvailable(url, std::move(done));
        };
    if (!s.ollamaModels)
        s.ollamaModels = [](const QString& url, double timeout, std::function<void(QStringList)> done) {
            OllamaProvider::shared().listInstalledModels(url, timeout, std::move(done));
        };
    if (!s.openRouterComplete)
        s.openRouterComplete = [](const QString& system, const QString& user, const QString& model, const QString& key,
                                   double timeout, std::function<void(OpenRouterProvider::Result)> done) {
            OpenRouterProvider::shared().complete(system, user, model, key, timeout, std::move(done));
        };
    if (!s.codex)
        s.codex = &CodexAuthClient::shared();
    if (!s.makeCodexLogin)
        s.makeCodexLogin = [](QObject* parent) { return new CodexLogin(parent); };
    if (!s.download)
        s.download = &LocalModelDownloadController::shared();
    if (s.localModelStore.isEmpty())
        s.localModelStore = BundledLocalModel::defaultStoreRoot();

    const QuietPal pal(scheme);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(20);
    // The pane dims its engines while tidying is off, so its switch sits at the head.
    auto* head = new QuietSettingsCard(scheme, this);
    auto* headBox = new QVBoxLayout(head);
    headBox->setContentsMargins(18, 14, 18, 14);
    auto* switchRow = new QuietSwitchRow(
        Style::text("settings.dictation.clean_up_with_ai_toggle", "Tidy up my dictation with AI"), scheme, head);
    m_aiSwitch = switchRow->control();
    m_aiSwitch->setObjectName(QStringLiteral("useClaudeSwitch"));
    headBox->addWidget(switchRow);
    m_column->addWidget(head);
    connect(m_aiSwitch, &QAbstractButton::clicked, this,
        [](bool on) { defaults().set(prefName(PrefsKey::useClaude), on); });

    m_provider = Prefs::cleanupProvider();
    m_toneProfiles = Prefs::appToneProfiles();
    m_lastActivity = m_services.download->activity();
    connect(&PrefsStore::shared(), &PrefsStore::changed, this, [this](const QString& key) {
        if (key == prefName(PrefsKey::cleanupProvider)) {
            const QString old = m_provider;
            m_provider = Prefs::cleanupProvider();
            if (old != m_provider)
                providerChanged(old, m_provider);
        } else if (key == prefName(requestedPaneKey)) {
            const QString requested = defaults().string(prefName(requestedPaneKey)).value_or(QString());
            if (!requested.isEmpty()) {
                applyAIModelFocus(requested);
                defaults().set(prefName(requestedPaneKey), QString());
            }
        } else if (key == prefName(PrefsKey::claudePath) || key == prefName(PrefsKey::nodeBinDir)) {
            refreshClaudeStatus();
        } else if (key == prefName(PrefsKey::ollamaModel)) {
            refreshOllamaAvailability();
        } else if (key == prefName(PrefsKey::openRouterModel)) {
            // No verdict stays beside another model.
            m_openRouterOutcome.reset();
        }
        static const QStringList redrawn {prefName(PrefsKey::useClaude), prefName(PrefsKey::cleanupIntensity),
            prefName(PrefsKey::localOnlyAI), prefName(PrefsKey::ollamaBaseURL), prefName(PrefsKey::ollamaModel),
            prefName(PrefsKey::openRouterModel), prefName(PrefsKey::cleanupProvider), prefName(PrefsKey::claudePath),
            prefName(PrefsKey::nodeBinDir)};
        if (redrawn.contains(key))
            scheduleRedraw();
    });
    connect(m_services.download, &LocalModelDownloadController::activityChanged, this,
        &CleanupProviderCard::localActivityChanged);
    // A sign-in or sign-out changes what the cloud engine asks of the user.
    if (AuthService* auth = AuthService::shared())
        connect(auth, &AuthService::changed, this, &CleanupProviderCard::scheduleRedraw);
    redraw();
}

CleanupProviderCard::~CleanupProviderCard()
{
    // A field with the keyboard loses it as the widgets below go, after this part of the card is gone: what it
    // reports then must not reach the card.
    if (m_pane) {
        for (QLineEdit* edit : m_pane->findChildren<QLineEdit*>())
            edit->disconnect(this);
    }
    // Closed with a key typed but not yet saved: it is saved now rather than lost.
    if (m_openRouterKeyEdited && m_openRouterKeySaved != m_openRouterKey.trimmed())
        Prefs::setOpenRouterAPIKey(m_openRouterKey);
}

void CleanupProviderCard::onMain(QPointer<CleanupProviderCard> card, std::function<void()> apply)
{
    // The card is looked at on the main thread only: a reply may come while it goes.
    QMetaObject::invokeMethod(
        qApp,
        [card, apply = std::move(apply)] {
            if (card)
                apply();
        },
        Qt::QueuedConnection);
}

void CleanupProviderCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    // A pane asked for by another part of the application is taken once.
    applyAIModelFocus(defaults().string(prefName(requestedPaneKey)).value_or(QString()));
    defaults().set(prefName(requestedPaneKey), QString());
    m_toneProfiles = Prefs::appToneProfiles();
    refreshCodexConnection();
    if (m_provider == QLatin1String("ollama")) {
        refreshOllamaAvailability();
        refreshOllamaModels();
    }
    if (m_provider == QLatin1String("claude"))
        refreshClaudeStatus();
    scheduleRedraw();
}

void CleanupProviderCard::scheduleRedraw()
{
    if (m_redrawPending)
        return;
    m_redrawPending = true;
    QTimer::singleShot(0, this, [this] {
        m_redrawPending = false;
        redraw();
    });
}

void CleanupProviderCard::redraw()
{
    // What has the keyboard keeps it across the redraw; a field being typed into keeps its text and caret too.
    QString focusedName;
    QString focusedText;
    int caret = 0;
    if (QWidget* focused = QApplication::focusWidget();
        focused && m_pane && m_pane->isAncestorOf(focused) && !focused->objectName().isEmpty()) {
        focusedName = focused->objectName();
        if (auto* edit = qobject_cast<QLineEdit*>(focused)) {
            focusedText = edit->text();
            caret = edit->cursorPosition();
        }
    }

    m_aiSwitch->setChecked(Prefs::useClaude());
    const QString provider = Prefs::cleanupProvider();
    AIModelPaneLayout::Input input;
    input.cloudProblem = cloudProblem();
    input.focusedEngine = m_focusedEngine;
    input.toneExpanded = m_toneExpanded;
    input.aiEnabled = Prefs::useClaude();
    if (AIModelPaneLayout::engines().contains(provider))
        input.activeEngine = provider;
    input.focusPicked = m_focusPicked;

    AIModelPaneView::Inputs in;
    in.rows = AIModelPaneLayout::rows(input);
    in.facts = {provider, Prefs::localOnlyAI()};
    in.cloudTestState = m_tollvaneTest;
    in.intensity = defaults().string(prefName(PrefsKey::cleanupIntensity)).value_or(QString());
    if (in.intensity.isEmpty())
        in.intensity = toRaw(CleanupIntensity::standard);
    in.toneProfiles = m_toneProfiles;
    in.aiEnabled = input.aiEnabled;
    AIModelPaneView::Callbacks cb;
    cb.onPickEngine = [this](const QString& id) { pickEngine(id); };
    cb.onProblemAction = [this](AIModelPaneLayout::CloudProblemAction action) {
        if (action == AIModelPaneLayout::CloudProblemAction::openAccount)
            defaults().set(
                prefName(SettingsRoute::selectedSectionKey), SettingsSections::toRaw(SettingsSection::account));
        else
            testTollvaneConnection();
    };
    cb.onSetTone = [this](AppCategory category, CleanupTone tone) {
        m_toneProfiles[category] = tone;
        QVariantMap stored;
        for (const auto& [k, v] : PerAppCleanupProfile::encode(m_toneProfiles))
            stored.insert(k, v);
        defaults().set(prefName(PrefsKey::appToneProfiles), stored);
        scheduleRedraw();
    };
    cb.onSetIntensity = [](const QString& raw) { defaults().set(prefName(PrefsKey::cleanupIntensity), raw); };
    cb.onToggleTone = [this] {
        m_toneExpanded = !m_toneExpanded;
        scheduleRedraw();
    };
    cb.engineDetail = [this](const QString& id, QWidget* parent) { return engineDetail(id, parent); };

    auto* pane = new AIModelPaneView(std::move(in), std::move(cb), m_scheme, this);
    if (m_pane) {
        delete m_column->replaceWidget(m_pane, pane); // the layout hands back the old pane's item
        m_pane->hide();
        m_pane->deleteLater();
    } else {
        m_column->addWidget(pane);
    }
    m_pane = pane;
    if (QWidget* again = focusedName.isEmpty() ? nullptr : m_pane->findChild<QWidget*>(focusedName)) {
        if (auto* edit = qobject_cast<QLineEdit*>(again)) {
            edit->setText(focusedText);
            edit->setCursorPosition(caret);
        }
        again->setFocus();
    }
    emit redrawn();
}

// --- Picking and focusing

void CleanupProviderCard::pickEngine(const QString& id)
{
    if (AIModelPaneLayout::lock(id, {Prefs::cleanupProvider(), Prefs::localOnlyAI()}))
        return;
    m_focusedEngine = id;
    m_focusPicked = true;
    // The local model becomes the provider only once it is whole; until then its detail offers the download.
    if (id != QLatin1String("builtin") || localModelState() == LocalModelState::installed)
        CleanupProviderCommit::commit(id);
    scheduleRedraw();
}

void CleanupProviderCard::applyAIModelFocus(const QString& requestedPane)
{
    const QString provider = Prefs::cleanupProvider();
    if (requestedPane == QLatin1String("private") || (!requestedPane.isEmpty() && provider == QLatin1String("builtin")))
        m_focusedEngine = QStringLiteral("builtin");
    else
        m_focusedEngine = provider;
    m_focusPicked = !requestedPane.isEmpty();
    scheduleRedraw();
}

void CleanupProviderCard::providerChanged(const QString& oldValue, const QString& newValue)
{
    const bool committed = ProviderChangeOwnership::consume(newValue);
    if (!committed && newValue == QLatin1String("tollvane"))
        if (const auto previous = CloudCleanupToggle::turnOn(oldValue).previousProvider)
            Prefs::setCloudCleanupPreviousProvider(*previous);
    if (newValue == QLatin1String("chatgpt"))
        refreshCodexConnection();
    if (newValue == QLatin1String("ollama")) {
        refreshOllamaAvailability();
        refreshOllamaModels();
    }
    if (newValue == QLatin1String("claude"))
        refreshClaudeStatus();
    // A commit applied its own effects; another writer's change gets them here.
    if (!committed)
        CleanupProviderCommit::apply(newValue);
    scheduleRedraw();
}

// --- The cloud engine

bool CleanupProviderCard::cloudOn() const
{
    return Prefs::cleanupProvider() == QLatin1String("tollvane") && Prefs::useClaude() && !Prefs::localOnlyAI();
}

std::optional<AIModelPaneLayout::CloudProblem> CleanupProviderCard::cloudProblem() const
{
    using P = AIModelPaneLayout::CloudProblem;
    if (!m_services.signedIn())
        return P::signIn;
    if (!cloudOn())
        return std::nullopt;
    if (std::holds_alternative<T::Success>(m_tollvaneTest))
        return std::nullopt;
    if (const auto* failed = std::get_if<T::Failure>(&m_tollvaneTest)) {
        if (failed->message == AIModelPaneLayout::message(P::allowanceUsed))
            return P::allowanceUsed;
        if (failed->message
            == SettingsCopy::text("settings.cleanup.tollvane_not_signed_in", "Not signed in to your Tollvane account."))
            return P::signIn;
        return P::unreachable;
    }
    const CleanupHealth::State health = CleanupHealthModel::shared().state();
    if (health.kind == CleanupHealth::State::Kind::degraded
        && health.degradedReason == CleanupHealth::DegradedReason::providerUnreachable)
        return P::unreachable;
    if (health.kind == CleanupHealth::State::Kind::dead)
        return P::signIn;
    return std::nullopt;
}

void CleanupProviderCard::testTollvaneConnection()
{
    if (isTesting(m_tollvaneTest))
        return;
    m_tollvaneTest = T::Testing {};
    scheduleRedraw();
    m_services.probeCloud([this, guard = QPointer<CleanupProviderCard>(this)](TollvaneAPIProvider::Result result) {
        onMain(guard, [this, result] {
            const T::Outcome outcome = TollvaneAPIConnectionTest::outcome(result);
            m_tollvaneTest = std::visit([](const auto& o) -> T::State { return o; }, outcome);
            scheduleRedraw();
        });
    });
}

QWidget* CleanupProviderCard::cloudDetail(QWidget* parent)
{
    const bool connected = Prefs::cleanupProvider() == QLatin1String("tollvane") && !cloudProblem();
    QWidget* line = row(parent, 14);
    line->setObjectName(QStringLiteral("cloudDetail"));
    const Pal& pal = Pal::of(m_scheme);
    if (connected) {
        QWidget* badge = row(line, 5);
        badge->setObjectName(QStringLiteral("cloudConnectedBadge"));
        add(badge, new SBSymbol(QStringLiteral("checkmark.circle.fill"), Pal::color(pal.mintInkHex), 12.5));
        add(badge,
            cardLabel(SettingsCopy::text("settings.cleanup.ai_model_connected_badge", "Connected"), 12.5, QFont::Medium,
                Pal::color(pal.mintInkHex), badge));
        add(line, badge);
        auto* test = new SBLinkButton(
            SettingsCopy::text("settings.cleanup.test_connection_button", "Test connection"), m_scheme);
        test->setObjectName(QStringLiteral("cloudTest"));
        test->setEnabled(!isTesting(m_tollvaneTest));
        connect(test, &QAbstractButton::clicked, this, &CleanupProviderCard::testTollvaneConnection);
        add(line, test);
        add(line, new SBTestResult(m_tollvaneTest, m_scheme));
    }
    auto* more
        = new SBLinkButton(SettingsCopy::text("settings.cleanup.cloud_learn_more_button", "Learn more"), m_scheme);
    more->setObjectName(QStringLiteral("cloudLearnMore"));
    connect(more, &QAbstractButton::clicked, this, &CleanupProviderCard::showCloudLearnMore);
    add(line, more);
    addStretch(line);
    return line;
}

void CleanupProviderCard::showCloudLearnMore()
{
    if (m_learnMore)
        return;
    const QuietPal pal(m_scheme);
    auto* sheet = new QDialog(window());
    sheet->setObjectName(QStringLiteral("cloudLearnMoreSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setAutoFillBackground(true);
    QPalette sheetPalette = sheet->palette();
    sheetPalette.setColor(QPalette::Window, pal.panel);
    sheet->setPalette(sheetPalette);
    auto* box = new QVBoxLayout(sheet);
    box->setContentsMargins(24, 24, 24, 24);
    box->setSpacing(12);
    // Wrapped texts take the height their lines need at the sheet's fixed width.
    box->setSizeConstraint(QLayout::SetFixedSize);
    constexpr int textWidth = 460 - 48;
    box->addWidget(cardLabel(SettingsCopy::text("settings.cleanup.cloud_toggle_title", "Tollvane Cloud cleanup"), 17,
        QFont::Black, pal.ink, sheet));
    QLabel* intro = cardLabel(
        L10n::string(QStringLiteral("disclosures.cloud_cleanup.learn_more_intro"), QStringLiteral("Disclosures"),
            QStringLiteral("When Tollvane Cloud cleanup is on, Tollvane sends the text of your "
                           "dictation or meeting transcript to Tollvane's servers on Google "
                           "Cloud. There, Google's Gemini models clean it up or write your "
                           "meeting notes, and the result comes straight back to your Mac.")),
        13, QFont::Normal, pal.ink, sheet);
    intro->setWordWrap(true);
    intro->setFixedWidth(textWidth);
    box->addWidget(intro);
    const QStringList bullets = CleanupCardTexts::shared().cloudLearnMoreBullets
        ? CleanupCardTexts::shared().cloudLearnMoreBullets()
        : QStringList();
    for (const QString& bullet : bullets) {
        QLabel* line = cardLabel(QStringLiteral("•  ") + bullet, 13, QFont::Normal, pal.ink, sheet);
        line->setWordWrap(true);
        line->setFixedWidth(textWidth);
        box->addWidget(line);
    }
    auto* done = new QPushButton(SettingsCopy::text("settings.cleanup.cloud_learn_more_done_button", "Done"), sheet);
    done->setObjectName(QStringLiteral("learnMoreDone"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, sheet, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(done);
    box->addLayout(buttons);
    m_learnMore = sheet;
    sheet->open();
}

// --- The local model

CleanupProviderCard::LocalModelState CleanupProviderCard::localModelState() const
{
    if (BundledLocalModel::isInstalled(m_services.localModelStore))
        return LocalModelState::installed;
    const auto& activity = m_services.download->activity().value;
    if (std::holds_alternative<LocalModelAddonState::Activity::InProgress>(activity))
        return LocalModelState::downloading;
    if (std::holds_alternative<LocalModelAddonState::Activity::Failed>(activity))
        return LocalModelState::failed;
    return LocalModelState::available;
}

double CleanupProviderCard::localModelFraction() const
{
    const auto* running
        = std::get_if<LocalModelAddonState::Activity::InProgress>(&m_services.download->activity().value);
    return running ? running->fraction : 0;
}

QString CleanupProviderCard::percentText(double fraction)
{
    // Halves away from zero: 0.995 reads 100.
    const qint64 percent = qint64(std::llround(fraction * 100.0));
    return L10n::format(SettingsCopy::text("settings.cleanup.local_addon_progress_percent", "%d%%"), {percent});
}

void CleanupProviderCard::startLocalModelDownload()
{
    if (m_services.download->isRunning())
        return;
    const QString mirror = defaults().string(prefName(localModelDownloadURLKey)).value_or(QString()).trimmed();
    m_services.download->startDownload(mirror.isEmpty() ? QUrl() : QUrl(mirror), m_services.localModelStore);
    scheduleRedraw();
}

void CleanupProviderCard::localActivityChanged()
{
    const LocalModelAddonState::Activity now = m_services.download->activity();
    const bool wasIdle = std::holds_alternative<LocalModelAddonState::Activity::Idle>(m_lastActivity.value);
    m_lastActivity = now;
    // A download that ended whole while the local model is open makes it the provider.
    if (std::holds_alternative<LocalModelAddonState::Activity::Idle>(now.value) && !wasIdle
        && m_focusedEngine == QLatin1String("builtin") && localModelState() == LocalModelState::installed)
        defaults().set(prefName(PrefsKey::cleanupProvider), QStringLiteral("builtin"));
    scheduleRedraw();
}

QWidget* CleanupProviderCard::localModelDetail(QWidget* parent)
{
    QWidget* out = column(parent, 8);
    out->setObjectName(QStringLiteral("localModelDetail"));
    const Pal& pal = Pal::of(m_scheme);
    switch (localModelState()) {
    case LocalModelState::downloading: {
        QWidget* line = row(out, 10);
        line->setObjectName(QStringLiteral("localModelProgress"));
        line->setToolTip(SettingsCopy::text("settings.cleanup.ai_model_tollvane_downloading_caption",
            "2.5 GB, one time. Turns on automatically when it finishes."));
        auto* bar = new QProgressBar(line);
        bar->setRange(0, 1000);
        bar->setValue(int(std::lround(localModelFraction() * 1000)));
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        add(line, bar, 1);
        QLabel* percent
            = cardLabel(percentText(localModelFraction()), 12, QFont::Normal, Pal::color(pal.softHex), line);
        percent->setObjectName(QStringLiteral("localModelPercent"));
        add(line, percent);
        auto* cancel = new SBCapsuleButton(
            SettingsCopy::text("settings.cleanup.local_addon_cancel_button", "Cancel"), false, m_scheme);
        cancel->setObjectName(QStringLiteral("localModelCancel"));
        connect(cancel, &QAbstractButton::clicked, this, [this] { m_services.download->cancel(); });
        add(line, cancel);
        add(out, line);
        break;
    }
    case LocalModelState::failed: {
        const auto* failed
            = std::get_if<LocalModelAddonState::Activity::Failed>(&m_services.download->activity().value);
        auto* retry = new SBCapsuleButton(
            SettingsCopy::text("settings.cleanup.local_addon_retry_button", "Retry"), true, m_scheme);
        retry->setObjectName(QStringLiteral("localModelRetry"));
        connect(retry, &QAbstractButton::clicked, this, &CleanupProviderCard::startLocalModelDownload);
        add(out,
            new SBStatusLine(QStringLiteral("exclamationmark.triangle.fill"), SBStatusLine::Tone::bad,
                L10n::format(SettingsCopy::text("settings.cleanup.local_addon_failed_message", "Download failed: %@"),
                    {failed ? failed->message : QString()}),
                m_scheme, retry));
        break;
    }
    case LocalModelState::available: {
        auto* download = new SBCapsuleButton(
            SettingsCopy::text("settings.cleanup.local_addon_download_button", "Download"), true, m_scheme);
        download->setObjectName(QStringLiteral("localModelDownload"));
        download->setToolTip(SettingsCopy::text("settings.cleanup.ai_model_tollvane_needs_download_caption",
            "Private. Runs entirely on your Mac. 2.5 GB, downloaded once."));
        connect(download, &QAbstractButton::clicked, this, &CleanupProviderCard::startLocalModelDownload);
        add(out,
            new SBStatusLine(QStringLiteral("arrow.down.circle"), SBStatusLine::Tone::neutral,
                SettingsCopy::text("settings.cleanup.ai_model_tollvane_needs_download_badge", "Needs download"),
                m_scheme, download));
        break;
    }
    case LocalModelState::installed: {
        auto* ready = new SBStatusLine(QStringLiteral("checkmark.circle.fill"), SBStatusLine::Tone::ok,
            SettingsCopy::text("settings.cleanup.ai_model_tollvane_ready_badge", "Ready"), m_scheme);
        ready->setObjectName(QStringLiteral("localModelReady"));
        ready->setToolTip(
            SettingsCopy::text("settings.cleanup.ai_model_tollvane_ready_caption", "Runs entirely on your Mac."));
        add(out, ready);
        break;
    }
    }
    return out;
}

// --- Claude Code

void CleanupProviderCard::refreshClaudeStatus()
{
    const auto path = m_services.resolveClaudePath(QStringLiteral("settings"));
    const ClaudeCLIStatus status = path ? ClaudeCLIStatus::ready(*path) : ClaudeCLIStatus::notFound();
    // A running test keeps its state; a finished result goes only when what was found changed.
    if (!isTesting(m_claudeTest) && status != m_claudeStatus)
        m_claudeTest = T::Idle {};
    m_claudeStatus = status;
    scheduleRedraw();
}

void CleanupProviderCard::testClaudeConnection()
{
    if (isTesting(m_claudeTest))
        return;
    m_claudeTest = T::Testing {};
    scheduleRedraw();
    const auto test = m_services.testClaude;
    QPointer<CleanupProviderCard> guard(this);
    QThreadPool::globalInstance()->start([this, guard, test] {
        QElapsedTimer timer;
        timer.start();
        const ClaudeCLI::Outcome outcome = test();
        const qint64 latency = elapsedMs(timer);
        onMain(guard, [this, outcome, latency] {
            using K = ClaudeCLI::Outcome::Kind;
            const auto path = m_services.resolveClaudePath(QStringLiteral("settings"));
            switch (outcome.kind) {
            case K::text:
                m_claudeStatus = path ? ClaudeCLIStatus::ready(*path) : ClaudeCLIStatus::notFound();
                m_claudeTest = T::Success {latency};
                break;
            case K::notInstalled:
                m_claudeStatus = ClaudeCLIStatus::notFound();
                m_claudeTest = T::Failure {T::FailureReason::needsSignIn,
                    SettingsCopy::text("settings.cleanup.claude_not_found",
                        "Claude Code not found. Install it, or set a path below.")};
                break;
            case K::notSignedIn:
                m_claudeStatus = path ? ClaudeCLIStatus::notSignedIn() : ClaudeCLIStatus::notFound();
                m_claudeTest = T::Failure {T::FailureReason::needsSignIn,
                    SettingsCopy::text("settings.cleanup.claude_not_signed_in",
                        "Found, but not signed in. Run claude in Terminal and sign in.")};
                break;
            case K::failed:
            case K::rateLimited:
            case K::timedOut:
                m_claudeTest = T::Failure {T::FailureReason::unreachable,
                    SettingsCopy::text(
                        "settings.cleanup.claude_test_unreachable", "Claude did not respond. Try again.")};
                break;
            }
            scheduleRedraw();
        });
    });
}

void CleanupProviderCard::copyClaudeSetupPrompt()
{
    if (!CleanupCardTexts::shared().claudeSetupPrompt)
        return;
    QApplication::clipboard()->setText(CleanupCardTexts::shared().claudeSetupPrompt());
    m_setupPromptCopied = true;
    scheduleRedraw();
    // Each copy schedules its own reset; the first to fire clears the mark.
    QTimer::singleShot(2000, Qt::PreciseTimer, this, [this] {
        m_setupPromptCopied = false;
        scheduleRedraw();
    });
}

void CleanupProviderCard::browseForClaudePath()
{
    QFileDialog dialog(window());
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setLabelText(
        QFileDialog::Accept, SettingsCopy::text("settings.cleanup.claude_path_browse_button", "Browse"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    defaults().set(prefName(PrefsKey::claudePath), dialog.selectedFiles().front());
    refreshClaudeStatus();
}

QWidget* CleanupProviderCard::claudeDetail(QWidget* parent)
{
    using K = ClaudeCLIStatus::Kind;
    using B = AIModelPaneLayout::ClaudeButton;
    const Pal& pal = Pal::of(m_scheme);
    QWidget* out = column(parent, 10);
    out->setObjectName(QStringLiteral("claudeDetail"));

    struct Shown {
        const char* symbol;
        SBStatusLine::Tone tone;
        QString text;
        QList<B> buttons;
        std::optional<B> prominent;
    };
    Shown shown;
    switch (m_claudeStatus.kind) {
    case K::notFound:
        shown = {"xmark.circle.fill", SBStatusLine::Tone::bad,
            SettingsCopy::text(
                "settings.cleanup.claude_not_found", "Claude Code not found. Install it, or set a path below."),
            {B::getClaudeCode, B::copySetupPrompt, B::checkAgain}, B::getClaudeCode};
        break;
    case K::notSignedIn:
        shown = {"exclamationmark.triangle.fill", SBStatusLine::Tone::bad,
            SettingsCopy::text("settings.cleanup.claude_not_signed_in",
                "Found, but not signed in. Run claude in Terminal and sign in."),
            {B::copySetupPrompt, B::checkAgain}, B::copySetupPrompt};
        break;
    case K::ready:
        shown = {"checkmark.circle.fill", SBStatusLine::Tone::ok,
            SettingsCopy::text("settings.cleanup.claude_ready", "Detected and signed in"), {B::testConnection},
            std::nullopt};
        break;
    }
    auto* status = new SBStatusLine(QString::fromLatin1(shown.symbol), shown.tone, shown.text, m_scheme);
    status->setObjectName(QStringLiteral("claudeStatus"));
    status->setToolTip(SettingsCopy::text("settings.cleanup.claude_auth_helper",
        "Claude tidies up your dictation using your own installed Claude Code login. Tollvane never reads or stores "
        "that login. Without it, this option is off (you can also use ChatGPT or Local)."));
    add(out, status);

    QWidget* buttons = row(out, 8);
    const CleanupCardTexts& texts = CleanupCardTexts::shared();
    for (B b : shown.buttons) {
        const bool prominent = shown.prominent == b;
        SBCapsuleButton* button = nullptr;
        switch (b) {
        case B::getClaudeCode:
            if (!texts.claudeInstallURL)
                continue;
            button = new SBCapsuleButton(
                SettingsCopy::text("settings.cleanup.claude_install_link_label", "Get Claude Code"), prominent,
                m_scheme);
            connect(button, &QAbstractButton::clicked, this,
                [] { QDesktopServices::openUrl(CleanupCardTexts::shared().claudeInstallURL()); });
            break;
        case B::copySetupPrompt:
            if (!texts.claudeSetupPrompt)
                continue;
            button = new SBCapsuleButton(
                SettingsCopy::text("settings.cleanup.claude_setup_prompt_button", "Copy setup prompt"), prominent,
                m_scheme);
            button->setToolTip(SettingsCopy::text("settings.cleanup.claude_setup_prompt_helper",
                "Paste this into Claude Desktop or Claude Code on this Mac, and follow along to get signed in."));
            connect(button, &QAbstractButton::clicked, this, &CleanupProviderCard::copyClaudeSetupPrompt);
            break;
        case B::checkAgain:
            button = new SBCapsuleButton(
                SettingsCopy::text("settings.cleanup.claude_check_again_button", "Check again"), prominent, m_scheme);
            connect(button, &QAbstractButton::clicked, this, &CleanupProviderCard::refreshClaudeStatus);
            break;
        case B::testConnection:
            button = new SBCapsuleButton(
                SettingsCopy::text("settings.cleanup.test_connection_button", "Test connection"), prominent, m_scheme);
            button->setEnabled(!isTesting(m_claudeTest));
            connect(button, &QAbstractButton::clicked, this, &CleanupProviderCard::testClaudeConnection);
            break;
        }
        button->setObjectName(QStringLiteral("claudeButton.%1").arg(int(b)));
        add(buttons, button);
        if (b == B::copySetupPrompt && m_setupPromptCopied) {
            QLabel* copied = cardLabel(SettingsCopy::text("settings.cleanup.claude_setup_prompt_copied", "Copied"), 12,
                QFont::Normal, Pal::color(pal.mintInkHex), buttons);
            copied->setObjectName(QStringLiteral("setupPromptCopied"));
            add(buttons, copied);
        }
        if (b == B::testConnection)
            add(buttons, new SBTestResult(m_claudeTest, m_scheme));
    }
    addStretch(buttons);
    add(out, buttons);

    // The advanced paths, behind a disclosure.
    auto* disclosure = new QToolButton(out);
    disclosure->setObjectName(QStringLiteral("claudeAdvanced"));
    disclosure->setText(SettingsCopy::text("settings.cleanup.claude_advanced_label", "Advanced"));
    disclosure->setCheckable(true);
    disclosure->setChecked(m_claudeAdvanced);
    disclosure->setArrowType(m_claudeAdvanced ? Qt::DownArrow : Qt::RightArrow);
    disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure->setAutoRaise(true);
    disclosure->setFont(Style::font(12.5, QFont::Medium));
    disclosure->setCursor(Qt::PointingHandCursor);
    connect(disclosure, &QToolButton::clicked, this, [this](bool open) {
        m_claudeAdvanced = open;
        scheduleRedraw();
    });
    add(out, disclosure);
    if (m_claudeAdvanced) {
        QWidget* advanced = column(out, 8);
        advanced->layout()->setContentsMargins(0, 6, 0, 0);
        QWidget* pathControl = row(advanced, 8);
        auto* path = new QLineEdit(pathControl);
        path->setObjectName(QStringLiteral("claudePathField"));
        path->setAccessibleName(SettingsCopy::text("settings.cleanup.claude_path_field_label", "claude path"));
        path->setPlaceholderText(Prefs::defaultClaudePath());
        path->setText(Prefs::claudePath().value_or(QString()));
        path->setMaximumWidth(280);
        path->setMinimumWidth(220);
        // Taken when editing ends, so the page is not drawn anew under the user's typing.
        connect(path, &QLineEdit::editingFinished, this, [path] {
            if (path->text() != Prefs::claudePath().value_or(QString()))
                defaults().set(prefName(PrefsKey::claudePath), path->text());
        });
        add(pathControl, path);
        auto* browse = new SBCapsuleButton(
            SettingsCopy::text("settings.cleanup.claude_path_browse_button", "Browse"), false, m_scheme);
        connect(browse, &QAbstractButton::clicked, this, &CleanupProviderCard::browseForClaudePath);
        add(pathControl, browse);
        add(advanced,
            new SBDetailRow(
                SettingsCopy::text("settings.cleanup.claude_path_title", "Claude Code path"), pathControl, m_scheme));
        auto* node = new QLineEdit;
        node->setObjectName(QStringLiteral("nodeBinDirField"));
        node->setAccessibleName(SettingsCopy::text("settings.cleanup.node_bin_dir_field_label", "node bin dir"));
        node->setText(Prefs::nodeBinDir().value_or(QString()));
        node->setMaximumWidth(280);
        node->setMinimumWidth(220);
        connect(node, &QLineEdit::editingFinished, this, [node] {
            if (node->text() != Prefs::nodeBinDir().value_or(QString()))
                defaults().set(prefName(PrefsKey::nodeBinDir), node->text());
        });
        add(advanced,
            new SBDetailRow(SettingsCopy::text("settings.cleanup.node_bin_dir_title", "Node bin dir"), node, m_scheme));
        add(out, advanced);
    }
    return out;
}

// --- The shared test row

QWidget* CleanupProviderCard::providerTestRow(
    const T::State& state, std::function<void()> action, QWidget* parent, const QString& name)
{
    QWidget* line = row(parent, 8);
    addStretch(line);
    add(line, new SBTestResult(state, m_scheme));
    auto* button = new SBCapsuleButton(
        SettingsCopy::text("settings.cleanup.test_connection_button", "Test connection"), false, m_scheme);
    button->setObjectName(name);
    button->setEnabled(!isTesting(state));
    connect(button, &QAbstractButton::clicked, this, std::move(action));
    add(line, button);
    return line;
}

// --- ChatGPT

void CleanupProviderCard::refreshCodexConnection()
{
    CodexAuthClient* codex = m_services.codex;
    CodexConnectionProbe::isConnected([codex] { return codex->loadStored().has_value(); }, this,
        [this](bool connected) {
            m_codexConnected = connected;
            scheduleRedraw();
        });
}

void CleanupProviderCard::signInWithChatGPT()
{
    if (m_codexSigningIn)
        return;
    m_codexSigningIn = true;
    m_codexError.reset();
    scheduleRedraw();
    m_codexLogin = m_services.makeCodexLogin(this);
    QPointer<CodexLogin> login = m_codexLogin;
    m_codexLogin->login([this, login](Result<CodexAuthJson, CodexLoginFlow::LoginError> outcome) {
        if (outcome.isOk())
            m_codexConnected = true;
        else
            m_codexError = outcome.error().description();
        m_codexSigningIn = false;
        if (login)
            login->deleteLater();
        scheduleRedraw();
    });
}

void CleanupProviderCard::signOutOfChatGPT()
{
    m_services.codex->signOut();
    m_codexConnected = false;
    scheduleRedraw();
}

void CleanupProviderCard::importCodexLogin()
{
    if (m_services.codex->importFromCodexCLI()) {
        m_codexConnected = true;
        scheduleRedraw();
    }
}

void CleanupProviderCard::testChatGPTConnection()
{
    if (isTesting(m_chatgptTest))
        return;
    m_chatgptTest = T::Testing {};
    scheduleRedraw();
    QPointer<CleanupProviderCard> guard(this);
    // Only the stored credential counts: a test never signs the user back in from another tool's file.
    m_services.codex->validCredential(
        QDateTime::currentDateTimeUtc(), [this, guard](std::optional<CodexAuthClient::Credential> credential) {
            onMain(guard, [this, credential] {
                if (!credential) {
                    m_chatgptTest = T::Failure {T::FailureReason::needsSignIn,
                        SettingsCopy::text("settings.cleanup.chatgpt_test_needs_sign_in", "Not signed in to ChatGPT.")};
                    scheduleRedraw();
                    return;
                }
                auto timer = std::make_shared<QElapsedTimer>();
                timer->start();
                m_services.probe(CleanupHealth::Provider::chatgpt, [this, timer](CleanupHealthRetry::ProbeOutcome o) {
                    if (o == CleanupHealthRetry::ProbeOutcome::reachable)
                        m_chatgptTest = T::Success {elapsedMs(*timer)};
                    else
                        m_chatgptTest = T::Failure {T::FailureReason::unreachable,
                            SettingsCopy::text(
                                "settings.cleanup.chatgpt_test_unreachable", "ChatGPT did not respond. Try again.")};
                    scheduleRedraw();
                });
            });
        });
}

QWidget* CleanupProviderCard::chatgptDetail(QWidget* parent)
{
    QWidget* out = column(parent, 10);
    out->setObjectName(QStringLiteral("chatgptDetail"));
    if (m_codexConnected) {
        QWidget* trailing = row(out, 8);
        auto* again = new SBCapsuleButton(
            SettingsCopy::text("settings.cleanup.codex_resign_in_button", "Re-sign in"), false, m_scheme);
        again->setObjectName(QStringLiteral("codexResignIn"));
        again->setEnabled(!m_codexSigningIn);
        connect(again, &QAbstractButton::clicked, this, &CleanupProviderCard::signInWithChatGPT);
        add(trailing, again);
        auto* out2 = new SBCapsuleButton(
            SettingsCopy::text("settings.cleanup.codex_sign_out_button", "Sign out"), false, m_scheme);
        out2->setObjectName(QStringLiteral("codexSignOut"));
        out2->setEnabled(!m_codexSigningIn);
        connect(out2, &QAbstractButton::clicked, this, &CleanupProviderCard::signOutOfChatGPT);
        add(trailing, out2);
        auto* status = new SBStatusLine(QStringLiteral("checkmark.circle.fill"), SBStatusLine::Tone::ok,
            SettingsCopy::text("settings.cleanup.codex_connected", "Connected to ChatGPT"), m_scheme, trailing);
        status->setObjectName(QStringLiteral("codexStatus"));
        add(out, status);
    } else {
        QWidget* line = row(out, 8);
        auto* signIn = new SBCapsuleButton(
            SettingsCopy::text("settings.cleanup.codex_sign_in_button", "Sign in with ChatGPT"), true, m_scheme);
        signIn->setObjectName(QStringLiteral("codexSignIn"));
        signIn->setEnabled(!m_codexSigningIn);
        connect(signIn, &QAbstractButton::clicked, this, &CleanupProviderCard::signInWithChatGPT);
        add(line, signIn);
        if (m_codexSigningIn) {
            SBTestResult* spinner = new SBTestResult(T::Testing {}, m_scheme);
            spinner->setObjectName(QStringLiteral("codexSigningIn"));
            add(line, spinner);
        }
        auto* import = new SBCapsuleButton(
            SettingsCopy::text("settings.cleanup.codex_use_existing_login_button", "Use existing Codex CLI login"),
            false, m_scheme);
        import->setObjectName(QStringLiteral("codexImport"));
        import->setEnabled(!m_codexSigningIn);
        connect(import, &QAbstractButton::clicked, this, &CleanupProviderCard::importCodexLogin);
        add(line, import);
        addStretch(line);
        add(out, line);
        if (m_codexError) {
            QLabel* error = cardLabel(*m_codexError, 12, QFont::Normal, Pal::color(Pal::of(m_scheme).coralInkHex), out);
            error->setObjectName(QStringLiteral("codexError"));
            error->setWordWrap(true);
            add(out, error);
        }
    }
    add(out,
        providerTestRow(
            m_chatgptTest, [this] { testChatGPTConnection(); }, out, QStringLiteral("chatgptTest")));
    return out;
}

// --- Ollama

QString CleanupProviderCard::ollamaNotDetected(const QString& baseURL)
{
    return L10n::format(
        SettingsCopy::text("settings.cleanup.ollama_not_detected", "Ollama not detected at %@"), {baseURL});
}

void CleanupProviderCard::refreshOllamaAvailability()
{
    m_ollamaAvailable.reset();
    scheduleRedraw();
    QPointer<CleanupProviderCard> guard(this);
    m_services.ollamaAvailable(ollamaBaseURL(), [this, guard](bool available) {
        onMain(guard, [this, available] {
            m_ollamaAvailable = available;
            scheduleRedraw();
        });
    });
}

void CleanupProviderCard::refreshOllamaModels()
{
    QPointer<CleanupProviderCard> guard(this);
    m_services.ollamaModels(ollamaBaseURL(), 60, [this, guard](QStringList models) {
        onMain(guard, [this, models] {
            m_ollamaModels = models;
            scheduleRedraw();
        });
    });
}

void CleanupProviderCard::testOllamaConnection()
{
    if (isTesting(m_ollamaTest))
        return;
    m_ollamaTest = T::Testing {};
    scheduleRedraw();
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    QPointer<CleanupProviderCard> guard(this);
    m_services.probe(CleanupHealth::Provider::ollama, [this, guard, timer](CleanupHealthRetry::ProbeOutcome o) {
        if (!guard)
            return;
        if (o == CleanupHealthRetry::ProbeOutcome::reachable)
            m_ollamaTest = T::Success {elapsedMs(*timer)};
        else
            m_ollamaTest = T::Failure {T::FailureReason::unreachable, ollamaNotDetected(ollamaBaseURL())};
        scheduleRedraw();
    });
}

QWidget* CleanupProviderCard::ollamaDetail(QWidget* parent)
{
    QWidget* out = column(parent, 10);
    out->setObjectName(QStringLiteral("ollamaDetail"));
    const Pal& pal = Pal::of(m_scheme);

    // The server's address: the one addition to what the row edits, taken on Return.
    auto* address = new QLineEdit;
    address->setObjectName(QStringLiteral("ollamaAddressField"));
    address->setAccessibleName(SettingsCopy::text("settings.cleanup.ollama_address_field_label", "Server address"));
    address->setPlaceholderText(QString::fromLatin1(BuiltinMigration::defaultOllamaBaseURL));
    address->setText(ollamaBaseURL());
    address->setMinimumWidth(220);
    address->setMaximumWidth(280);
    connect(address, &QLineEdit::returnPressed, this, [this, address] {
        const QString typed = address->text().trimmed();
        if (typed.isEmpty() || typed == ollamaBaseURL())
            return;
        defaults().set(prefName(PrefsKey::ollamaBaseURL), typed);
        refreshOllamaAvailability();
        refreshOllamaModels();
    });
    add(out, new SBDetailRow(SettingsCopy::text("settings.cleanup.ollama_address_title", "Server"), address, m_scheme));

    auto* picker = new QComboBox;
    picker->setObjectName(QStringLiteral("ollamaModelPicker"));
    picker->setAccessibleName(SettingsCopy::text("settings.cleanup.ollama_model_field_label", "Model"));
    const QString current = Prefs::ollamaModel();
    for (const QString& name : OllamaModelCatalog::options(m_ollamaModels, current))
        picker->addItem(name, name);
    picker->setCurrentIndex(std::max(0, picker->findData(current.trimmed())));
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    Style::narrowable(picker);
    connect(picker, &QComboBox::activated, this,
        [picker](int index) { defaults().set(prefName(PrefsKey::ollamaModel), picker->itemData(index).toString()); });
    add(out, new SBDetailRow(SettingsCopy::text("settings.cleanup.openrouter_model_title", "Model"), picker, m_scheme));

    QWidget* line = row(out, 8);
    if (!m_ollamaAvailable) {
        QWidget* checking = row(line, 6);
        checking->setObjectName(QStringLiteral("ollamaChecking"));
        add(checking, new SBTestResult(T::Testing {}, m_scheme));
        static_cast<SBTestResult*>(checking->children().last())->hide();
        add(checking,
            cardLabel(SettingsCopy::text("settings.cleanup.ollama_checking", "Checking…"), 12.5, QFont::Normal,
                Pal::color(pal.softHex), checking));
        add(line, checking);
    } else if (*m_ollamaAvailable) {
        auto* running = new SBStatusLine(QStringLiteral("checkmark.circle.fill"), SBStatusLine::Tone::ok,
            SettingsCopy::text("settings.cleanup.ollama_running", "Ollama running"), m_scheme);
        running->setObjectName(QStringLiteral("ollamaStatus"));
        add(line, running);
    } else {
        auto* missing = new SBStatusLine(
            QStringLiteral("xmark.circle.fill"), SBStatusLine::Tone::bad, ollamaNotDetected(ollamaBaseURL()), m_scheme);
        missing->setObjectName(QStringLiteral("ollamaStatus"));
        add(line, missing);
    }
    add(line,
        providerTestRow(
            m_ollamaTest, [this] { testOllamaConnection(); }, line, QStringLiteral("ollamaTest")),
        1);
    add(out, line);
    // Where the dictation goes: this computer only when the address is a loopback one.
    QLabel* flow
        = cardLabel(SettingsCopy::ollamaDataFlow(ollamaBaseURL()), 12, QFont::Normal, Pal::color(pal.softHex), out);
    flow->setObjectName(QStringLiteral("ollamaDataFlow"));
    flow->setWordWrap(true);
    add(out, flow);
    return out;
}

// --- OpenRouter

void CleanupProviderCard::loadOpenRouterKeyIfNeeded()
{
    if (m_openRouterKeyLoaded)
        return;
    QPointer<CleanupProviderCard> guard(this);
    QThreadPool::globalInstance()->start([this, guard] {
        const QString stored = OpenRouterProvider::loadStoredKey().value_or(QString());
        const bool inMemory = Keychain::shared().backendName() == QLatin1String("memory");
        onMain(guard, [this, stored, inMemory] {
            if (m_openRouterKeyLoaded)
                return;
            if (!m_openRouterKeySaved) {
                m_openRouterKeySaved = stored;
                // A key kept from earlier in this run, in a store that forgets it at quit.
                m_openRouterKeyInMemoryOnly = inMemory && !stored.isEmpty();
                if (m_openRouterKeyInMemoryOnly)
                    scheduleRedraw();
            }
            // A key typed meanwhile stays.
            if (m_openRouterKey.isEmpty() && !stored.isEmpty()) {
                m_openRouterKey = stored;
                scheduleRedraw();
            }
            m_openRouterKeyLoaded = true;
        });
    });
}

void CleanupProviderCard::setOpenRouterKey(const QString& typed)
{
    m_openRouterKey = typed;
    m_openRouterKeyEdited = true;
}

void CleanupProviderCard::saveOpenRouterKey()
{
    // Leaving the field untouched saves nothing: the stored key may not even be read yet.
    if (m_openRouterKeySaving || !m_openRouterKeyEdited)
        return;
    const QString key = m_openRouterKey.trimmed();
    m_openRouterKeyEdited = false;
    if (m_openRouterKeySaved == key)
        return;
    m_openRouterKeySaving = true;
    QPointer<CleanupProviderCard> guard(this);
    // The key lives in the Secret Service only; a keyring may be slow to answer, or ask the user to unlock it.
    QThreadPool::globalInstance()->start([this, guard, key] {
        const Result<void, QString> saved = Prefs::setOpenRouterAPIKey(key);
        const bool inMemory = Keychain::shared().backendName() == QLatin1String("memory");
        const std::optional<QString> error = saved ? std::nullopt : std::optional<QString>(saved.error());
        onMain(guard, [this, key, inMemory, error] {
            m_openRouterKeySaving = false;
            m_openRouterKeySaveError = error;
            m_openRouterKeyInMemoryOnly = !error && inMemory && !key.isEmpty();
            if (error) {
                ShellLog::write(QStringLiteral("settings: OpenRouter key not saved: ") + *error);
            } else {
                m_openRouterKeySaved = key;
                CleanupProviderCommit::Effects& effects = CleanupProviderCommit::effects();
                if (effects.reapplyCachedHealthSignal)
                    effects.reapplyCachedHealthSignal();
                if (effects.refreshHealthInBackground)
                    effects.refreshHealthInBackground();
            }
            scheduleRedraw();
            // Typed on while the save ran: that text is saved in turn; a failed save is tried again at the next
            // edit.
            if (error)
                m_openRouterKeyEdited = true;
            else if (m_openRouterKey.trimmed() != key)
                saveOpenRouterKey();
        });
    });
}

std::optional<QString> CleanupProviderCard::openRouterKeyNotice() const
{
    if (m_openRouterKeySaveError)
        return SettingsCopy::text("settings.cleanup.openrouter_key_save_failed",
            "The key could not be saved in your keyring, so cleanup cannot use it. Try again once the keyring is "
            "unlocked.");
    if (m_openRouterKeyInMemoryOnly)
        return SettingsCopy::text("settings.cleanup.openrouter_key_memory_only",
            "No keyring is running, so the key is kept only until Tollvane quits. Paste it again after the next "
            "start, or start a keyring.");
    return std::nullopt;
}

void CleanupProviderCard::testOpenRouterConnection()
{
    m_openRouterTesting = true;
    m_openRouterOutcome.reset();
    m_openRouterLatency.reset();
    scheduleRedraw();
    QPointer<CleanupProviderCard> guard(this);
    m_services.openRouterComplete(QStringLiteral("Reply with the single word OK."), QStringLiteral("ping"),
        Prefs::openRouterModel(), m_openRouterKey.trimmed(), 20, [this, guard](OpenRouterProvider::Result result) {
            onMain(guard, [this, result] {
                m_openRouterOutcome = OpenRouterConnectionTest::outcome(result.status, result.text, result.error);
                if (std::holds_alternative<OpenRouterConnectionTest::Ok>(*m_openRouterOutcome))
                    m_openRouterLatency = result.latencyMs;
                m_openRouterTesting = false;
                scheduleRedraw();
            });
        });
}

QWidget* CleanupProviderCard::openRouterDetail(QWidget* parent)
{
    loadOpenRouterKeyIfNeeded();
    QWidget* out = column(parent, 10);
    out->setObjectName(QStringLiteral("openRouterDetail"));
    const Pal& pal = Pal::of(m_scheme);

    auto* key = new QLineEdit;
    key->setObjectName(QStringLiteral("openRouterKeyField"));
    key->setEchoMode(QLineEdit::Password);
    key->setAccessibleName(SettingsCopy::text("settings.cleanup.openrouter_key_field_label", "OpenRouter API key"));
    key->setPlaceholderText(
        SettingsCopy::text("settings.cleanup.openrouter_key_placeholder", "Paste your OpenRouter API key"));
    key->setToolTip(SettingsCopy::text("settings.cleanup.openrouter_auth_helper",
        "Paste your OpenRouter API key. It is stored securely in your Keychain and used only to tidy up your "
        "dictation. You are billed by OpenRouter for the model you pick."));
    key->setText(m_openRouterKey);
    key->setMaximumWidth(300);
    key->setMinimumWidth(240);
    connect(key, &QLineEdit::textEdited, this, &CleanupProviderCard::setOpenRouterKey);
    connect(key, &QLineEdit::editingFinished, this, &CleanupProviderCard::saveOpenRouterKey);
    add(out,
        new SBDetailRow(
            SettingsCopy::text("settings.cleanup.openrouter_auth_title", "OpenRouter API key"), key, m_scheme));
    if (const std::optional<QString> notice = openRouterKeyNotice()) {
        QLabel* line = cardLabel(*notice, 12, QFont::Normal,
            Pal::color(m_openRouterKeySaveError ? pal.coralInkHex : pal.softHex), out);
        line->setObjectName(QStringLiteral("openRouterKeyNotice"));
        line->setWordWrap(true);
        add(out, line);
    }

    QWidget* modelControl = row(out, 6);
    auto* model = new QLineEdit(modelControl);
    model->setObjectName(QStringLiteral("openRouterModelField"));
    model->setAccessibleName(SettingsCopy::text("settings.cleanup.openrouter_model_field_label", "vendor/model"));
    model->setPlaceholderText(
        SettingsCopy::text("settings.cleanup.openrouter_model_placeholder", "anthropic/claude-3.5-haiku"));
    model->setToolTip(SettingsCopy::text("settings.cleanup.openrouter_model_helper",
        "Type any OpenRouter model slug (for example anthropic/claude-3.5-haiku). Pick from popular models, or paste "
        "your own, then Test it."));
    model->setText(Prefs::openRouterModel());
    model->setMaximumWidth(220);
    model->setMinimumWidth(200);
    connect(model, &QLineEdit::editingFinished, this, [model] {
        if (model->text() != Prefs::openRouterModel())
            defaults().set(prefName(PrefsKey::openRouterModel), model->text());
    });
    add(modelControl, model);
    auto* popular = new QToolButton(modelControl);
    popular->setObjectName(QStringLiteral("openRouterPopular"));
    popular->setText(SettingsCopy::text("settings.cleanup.openrouter_examples_label", "Popular models"));
    popular->setPopupMode(QToolButton::InstantPopup);
    popular->setAutoRaise(true);
    auto* menu = new QMenu(popular);
    for (const OpenRouterCatalog::Model& m : OpenRouterCatalog::models()) {
        QAction* action = menu->addAction(m.displayName);
        connect(action, &QAction::triggered, this,
            [id = m.id] { defaults().set(prefName(PrefsKey::openRouterModel), id); });
    }
    popular->setMenu(menu);
    add(modelControl, popular);
    add(out,
        new SBDetailRow(
            SettingsCopy::text("settings.cleanup.openrouter_model_title", "Model"), modelControl, m_scheme));

    QWidget* line = row(out, 8);
    addStretch(line);
    if (m_openRouterTesting) {
        add(line, new SBTestResult(T::Testing {}, m_scheme));
    } else if (m_openRouterOutcome) {
        const bool ok = std::holds_alternative<OpenRouterConnectionTest::Ok>(*m_openRouterOutcome);
        add(line,
            new SBSymbol(ok ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.triangle.fill"),
                Pal::color(ok ? pal.mintInkHex : pal.coralInkHex), 12));
        QLabel* verdict = cardLabel(
            SettingsCopy::openRouterTestResult(*m_openRouterOutcome), 12, QFont::Normal, Pal::color(pal.inkHex), line);
        verdict->setObjectName(QStringLiteral("openRouterVerdict"));
        verdict->setWordWrap(true);
        add(line, verdict);
        if (m_openRouterLatency)
            add(line,
                cardLabel(QStringLiteral("(%1)").arg(
                              QString::asprintf("%.1fs", double(std::max<qint64>(*m_openRouterLatency, 0)) / 1000.0)),
                    12, QFont::Normal, Pal::color(pal.softHex), line));
    }
    auto* test
        = new SBCapsuleButton(SettingsCopy::text("settings.cleanup.openrouter_test_button", "Test"), false, m_scheme);
    test->setObjectName(QStringLiteral("openRouterTest"));
    test->setEnabled(!m_openRouterTesting);
    connect(test, &QAbstractButton::clicked, this, &CleanupProviderCard::testOpenRouterConnection);
    add(line, test);
    add(out, line);
    return out;
}

QWidget* CleanupProviderCard::engineDetail(const QString& id, QWidget* parent)
{
    if (id == QLatin1String("tollvane"))
        return cloudDetail(parent);
    if (id == QLatin1String("builtin"))
        return localModelDetail(parent);
    if (id == QLatin1String("claude"))
        return claudeDetail(parent);
    if (id == QLatin1String("chatgpt"))
        return chatgptDetail(parent);
    if (id == QLatin1String("ollama"))
        return ollamaDetail(parent);
    if (id == QLatin1String("openrouter"))
        return openRouterDetail(parent);
    return nullptr;
}

} // namespace tollvane
