#include "app/SettingsWindowPage.h"
#include "design/L10n.h"
#include "dictation/delivery/Paster.h"
#include "onboarding/DisclosureCopy.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "platform/x11/X11Connection.h"
#include "settings/SettingsPaneRegistry.h"
#include "settings/views/AccountPane.h"
#include "settings/views/AppearancePane.h"
#include "settings/views/CleanupProviderCard.h"
#include "accounts/AuthService.h"
#include "connect/views/ConnectAICloudPane.h"
#include "connect/views/ConnectAIPaneView.h"
#include "packages/TollvaneAPIClient/TollvaneAPISession.h"
#include "providers/TollvaneAPIProvider.h"
#include "settings/views/ConnectAIPane.h"
#include "settings/views/DictationCard.h"
#include "settings/views/EssentialsCard.h"
#include "settings/views/PrivacyCard.h"
#include "settings/views/MeetingsCard.h"
#include "settings/views/SettingsPageView.h"
#include "settings/views/SupportCard.h"
#include "vault/browser/VaultBrowserModel.h"
#include "vault/folders/NoteStatusDeleteSheet.h"
#include "vault/folders/NoteStatusRewrite.h"
#include "vault/folders/NoteStatusStore.h"
#include "vault/folders/NoteStatusesPane.h"
#include "window/main/views/NotesBrowserView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

namespace tollvane {

namespace {

// The note statuses, managed over the window's notes: counts from the scanned notes, renames and deletes rewriting
// the notes that carry the status.
class NoteStatusesSettingsPane : public SettingsPane {
public:
    NoteStatusesSettingsPane(NotesBrowserView& window, ColorScheme scheme)
        : m_window(&window)
        , m_scheme(scheme)
    {
    }
    QString id() const override { return QStringLiteral("noteStatuses"); }
    SettingsSection section() const override { return SettingsSection::noteStatuses; }
    QString railTitle() const override { return SettingsSections::title(section()); }
    QString railIcon() const override { return SettingsSections::systemImage(section()); }
    QWidget* createWidget(QWidget* parent) override
    {
        auto* pane = new NoteStatusesPane(NoteStatusStore::shared(), m_scheme, parent);
        NoteStatusHost host;
        host.noteStatuses = [window = m_window] {
            QList<std::optional<QString>> out;
            if (window)
                for (const VaultDoc& doc : window->lib().docs())
                    out.append(doc.status);
            return out;
        };
        host.rewrite = [window = m_window](
                           const QString& oldName, const std::optional<QString>& newName, NoteStatusHost::Done done) {
            QList<NoteStatusRewrite::NoteEntry> notes;
            if (window)
                for (const VaultDoc& doc : window->lib().docs())
                    notes.append({doc.path, doc.status});
            NoteStatusRewriter::shared().rewrite(
                NoteStatusRewrite::candidates(notes, oldName), oldName, newName, std::move(done));
        };
        pane->setHost(std::move(host));
        return pane;
    }

private:
    QPointer<NotesBrowserView> m_window;
    ColorScheme m_scheme;
};

// The cloud pane over a model of its own, on the service the application talks to. A copied text goes out marked
// secret, which clipboard histories honour: the blocks carry the key. The pane follows the sign-in; Retry asks
// the cloud again.
QWidget* makeConnectCloudPane(ColorScheme scheme, QWidget* parent)
{
    const QString origin = TollvaneAPIProvider::shared().resolveBaseURL();
    auto deps = ConnectAICloudModel::Deps::live(origin);
    deps.copy = [](const QString& text) {
        auto* data = new QMimeData;
        data->setText(text);
        data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setMimeData(data, QClipboard::Clipboard);
        else
            delete data;
    };
    auto* model = new ConnectAICloudModel(origin, std::move(deps));
    QPointer<ConnectAICloudModel> weak(model);
    const auto signedIn = [] {
        const AuthService* auth = AuthService::shared();
        return (auth && auth->isSignedIn()) || apiclient::TollvaneAPISession::shared().isSignedIn();
    };
    const auto refresh = [weak, signedIn] {
        if (weak)
            weak->refresh(signedIn());
    };
    auto* pane = new ConnectAICloudPane(model, scheme,
        [] { SettingsPageView::select(SettingsSection::account); }, refresh, parent);
    model->setParent(pane);
    // Only a sign-in or a sign-out asks the cloud again; the account's other changes leave the pane as it is.
    if (AuthService* auth = AuthService::shared())
        QObject::connect(auth, &AuthService::changed, pane, [weak, signedIn, refresh] {
            if (weak && weak->signedIn() != signedIn())
                refresh();
        });
    refresh();
    return pane;
}

} // namespace

SettingsWindowPage::SettingsWindowPage(NotesBrowserView& window, ColorScheme scheme)
    : m_window(window)
    , m_scheme(scheme)
{
}

void SettingsWindowPage::registerAll(NotesBrowserView& window, ColorScheme scheme)
{
    window.pageRegistry().add(std::make_unique<SettingsWindowPage>(window, scheme));
    window.settingsPaneRegistry().add(std::make_unique<EssentialsSettingsPane>(scheme));
    window.settingsPaneRegistry().add(std::make_unique<DictationSettingsPane>(scheme));
    window.settingsPaneRegistry().add(std::make_unique<CleanupSettingsPane>(scheme));
    window.settingsPaneRegistry().add(std::make_unique<AppearanceSettingsPane>(scheme));
    window.settingsPaneRegistry().add(std::make_unique<NoteStatusesSettingsPane>(window, scheme));
    window.settingsPaneRegistry().add(std::make_unique<AccountSettingsPane>(
        scheme, [] { return vaultcrypto::VaultCryptoSession::current(); }));
    window.settingsPaneRegistry().add(std::make_unique<PrivacySettingsPane>(scheme,
        PrivacyCardHost {DisclosureCopy::termsURL(), DisclosureCopy::privacyURL(),
            [] { return PasteAccess::of(Paster::shared().keys(), X11Connection::waylandSession()); }, {}}));
    // The local agents the door let in, with Revoke, below the cloud part while the door listens.
    window.settingsPaneRegistry().add(std::make_unique<ConnectAISettingsPane>(
        scheme, &makeAgentDoorPane, [scheme](QWidget* parent) { return makeConnectCloudPane(scheme, parent); }));
    window.settingsPaneRegistry().add(std::make_unique<MeetingsSettingsPane>(scheme));
    window.settingsPaneRegistry().add(std::make_unique<SupportSettingsPane>(scheme));
    window.settingsPaneRegistry().add(std::make_unique<AdvancedSettingsPane>(scheme));
}

QString SettingsWindowPage::title() const
{
    return L10n::string(
        QStringLiteral("library.sidebar.settings_button"), QStringLiteral("Library"), QStringLiteral("Settings"));
}

QWidget* SettingsWindowPage::createWidget(QWidget* parent)
{
    auto* page = new SettingsPageView(m_window.settingsPaneRegistry(), m_scheme, parent);
    QObject::connect(
        page, &SettingsPageView::backRequested, &m_window, [window = QPointer<NotesBrowserView>(&m_window)] {
            if (window)
                window->leaveSettings();
        });
    return page;
}

} // namespace tollvane
