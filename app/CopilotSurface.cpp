#include "app/CopilotSurface.h"

#include "copilot/agent/AgentNotificationPoster.h"
#include "copilot/panel/CopilotCopy.h"
#include "copilot/panel/CopilotPanelController.h"
#include "copilot/chat/ChatController.h"
#include "copilot/views/ChatView.h"
#include "copilot/views/CopilotBottomBar.h"
#include "copilot/views/CopilotComposer.h"
#include "copilot/views/CopilotPanelView.h"
#include "diagnostics/TraceLog.h"
#include "providers/BundledLocalModel.h"
#include "settings/AIModelPaneLayout.h"
#include "platform/hotkeys/GlobalHotkeys.h"
#include "platform/settings/UserDefaults.h"
#include "services/ShellLog.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "services/Prefs.h"
#include "services/PrefsStore.h"
#include "vault/VaultLocation.h"
#include "vault/VaultRootFolder.h"
#include "vault/VaultSessionEvents.h"
#include "vault/browser/VaultBrowserModel.h"
#include "window/host/SidePanel.h"
#include "window/notechrome/NoteColumnGeometry.h"
#include "window/host/WindowPage.h"
#include "window/main/views/NotesBrowserView.h"
#include "window/main/views/WindowMainColumn.h"
#include "window/chrome/views/ShellStatusBarView.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tollvane {

namespace {

QPointer<CopilotSurface> theSurface;

// The panel beside the content, with the buttons of a panel that floats over it.
class CopilotSidePanel : public SidePanel {
public:
    CopilotSidePanel(CopilotSurface& surface, ColorScheme scheme)
        : m_surface(&surface)
        , m_scheme(scheme)
    {
    }
    QString id() const override { return QString::fromLatin1(CopilotSurface::panelID); }
    QString title() const override { return CopilotCopy::agentName(); }
    int preferredWidth() const override { return 360; }
    QWidget* createWidget(QWidget* parent) override
    {
        auto* view = new CopilotPanelView(m_surface->controller(), m_scheme, false,
            [surface = m_surface] {
                if (surface)
                    surface->openChatTab();
            },
            parent);
        view->setNoteRouter(m_surface->noteRouter());
        view->composer()->setModelPicker(m_surface->modelPicker());
        return view;
    }

private:
    QPointer<CopilotSurface> m_surface;
    ColorScheme m_scheme;
};

// The content of a chat tab: the panel filling its page.
class CopilotChatPage : public WindowPage {
public:
    CopilotChatPage(CopilotSurface& surface, ColorScheme scheme)
        : m_surface(&surface)
        , m_scheme(scheme)
    {
    }
    QString id() const override { return QStringLiteral("chat"); }
    QString title() const override
    {
        return CopilotCopy::text("library.nav.ask", QStringLiteral("Ask"));
    }
    QString icon() const override { return QStringLiteral("bubble.left.and.bubble.right"); }
    MainContent::Kind route() const override { return MainContent::Kind::chat; }
    bool keepsOwnPalette() const override { return true; }
    QWidget* createWidget(QWidget* parent) override
    {
        auto* view = new CopilotPanelView(m_surface->controller(), m_scheme, true, {}, parent);
        view->setNoteRouter(m_surface->noteRouter());
        view->composer()->setModelPicker(m_surface->modelPicker());
        return view;
    }

private:
    QPointer<CopilotSurface> m_surface;
    ColorScheme m_scheme;
};

// The ask-your-notes page: the notes of this window to search, its chips opening their note.
class AskWindowPage : public WindowPage {
public:
    AskWindowPage(NotesBrowserView& browser, ColorScheme scheme)
        : m_browser(&browser)
        , m_scheme(scheme)
    {
    }
    QString id() const override { return QStringLiteral("ask"); }
    QString title() const override { return CopilotCopy::text("library.nav.ask", QStringLiteral("Ask")); }
    QString icon() const override { return QStringLiteral("bubble.left.and.bubble.right"); }
    MainContent::Kind route() const override { return MainContent::Kind::ask; }
    bool keepsOwnPalette() const override { return true; }
    QWidget* createWidget(QWidget* parent) override
    {
        QPointer<NotesBrowserView> browser = m_browser;
        return new ChatView(ChatController::shared(), m_scheme,
            [browser] { return browser ? browser->lib().docs() : VaultDocs(); },
            [browser](const QString& path) {
                if (browser)
                    browser->openNote(path, false);
            },
            parent);
    }

private:
    QPointer<NotesBrowserView> m_browser;
    ColorScheme m_scheme;
};

} // namespace

CopilotSurface::CopilotSurface(QObject* parent)
    : QObject(parent)
    , m_controller(std::make_unique<CopilotPanelController>(CopilotPanelController::liveAgent()))
{
    CopilotPanelController& c = *m_controller;
    c.postNotification = &AgentNotificationPoster::live;
    c.isAppFrontmost = &AgentNotificationPoster::isAppFrontmost;
    c.logTurnLatency = [](const QString& line) { ShellLog::write(line); };
    c.recordTrace = [](const TraceRecord& record) { TraceRecorder::record(record, false); };
    ChatController::shared().recordTrace = [](const TraceRecord& record) { TraceRecorder::record(record); };
    c.warmOnOpen = [] {
        CopilotAgentEngine* engine = CopilotAgentEngine::shared();
        return engine && isEnabled() ? engine->startWarm() : std::shared_ptr<CancelSource>();
    };
    if (CopilotAgentEngine* engine = CopilotAgentEngine::shared())
        c.writes = engine->writes();
    c.sendGate = [] { return isEnabled() ? CopilotSendGate::Verdict::send : CopilotSendGate::Verdict::surfaceOff; };
    connect(&c, &CopilotPanelController::panelChanged, this, &CopilotSurface::syncPanel);
    // The chats are read once the launch has decided the vault's lock state; an unlock (or encryption turned on)
    // brings back chats that waited for the key and seals a plain file; another vault brings its own chats.
    connect(&VaultSessionEvents::shared(), &VaultSessionEvents::resolved, this, &CopilotSurface::followVault);
    connect(
        &PrefsStore::shared(), &PrefsStore::changed, this,
        [this](const QString& key) {
            if (key == QLatin1String(PrefsKey::vaultFolderPath) && m_chatsAttached)
                followVault();
        },
        Qt::QueuedConnection);
    theSurface = this;
}

CopilotSurface::~CopilotSurface() = default;

bool CopilotSurface::isEnabled()
{
    return UserDefaults::standard().boolean(QString::fromLatin1(enabledKey));
}

CopilotSurface* CopilotSurface::shared()
{
    return theSurface;
}

void CopilotSurface::install(NotesBrowserView& browser, ColorScheme scheme)
{
    m_browser = &browser;
    m_controller->livePage = [browser = QPointer<NotesBrowserView>(&browser)] {
        return browser ? browser->copilotPageContext() : std::nullopt;
    };
    browser.pageRegistry().add(std::make_unique<CopilotChatPage>(*this, scheme));
    browser.pageRegistry().add(std::make_unique<AskWindowPage>(browser, scheme));
    connect(&browser, &NotesBrowserView::menuBarFolderSelectionChanged, m_controller.get(),
        &CopilotPanelController::notePageChanged);
    // A browser made again for a new appearance carries the same model.
    connect(&browser.lib(), &VaultBrowserModel::docsChanged, m_controller.get(), &CopilotPanelController::notesChanged,
        Qt::UniqueConnection);
    // The chat's tab carries the chat's name, as the panel's header does.
    browser.navigator().setChatTabTitle([surface = QPointer<CopilotSurface>(this)] {
        const std::optional<QString> title = surface ? surface->controller().session().title : std::nullopt;
        return title.value_or(CopilotCopy::newChatTitle());
    });
    connect(m_controller.get(), &CopilotPanelController::sessionChanged, &browser.navigator(),
        &WindowNavigator::chatTitleChanged);
    connect(&browser, &NotesBrowserView::askRequested, this,
        [](const QString& question) { ChatController::shared().send(question); });
    if (!isEnabled())
        return;
    browser.sidePanelRegistry().add(std::make_unique<CopilotSidePanel>(*this, scheme));
    browser.installEventFilter(this);
    // The page in front, and what it needs, change under the same window: another page, another settings pane.
    if (QWidget* column = browser.mainColumn())
        column->installEventFilter(this);
    if (QWidget* sidebar = browser.sidebar())
        sidebar->installEventFilter(this);
    // The strip stands under the content, above the status bar, across the window.
    m_strip = new CopilotBottomBar(*m_controller, m_controller->livePage, scheme, &browser);
    // The strip opens the panel to be typed into.
    connect(m_strip->launcher(), &QPushButton::clicked, this, [this] { focusComposer(sidePanelView()); });
    if (auto* column = qobject_cast<QVBoxLayout*>(browser.layout()))
        column->insertWidget(column->indexOf(browser.statusBar()), m_strip);
    syncPanel();
}

CopilotNoteRouter CopilotSurface::noteRouter() const
{
    return m_browser ? m_browser->copilotNoteRouter() : CopilotNoteRouter();
}

CopilotModelPicker CopilotSurface::modelPicker() const
{
    CopilotModelPicker picker;
    picker.orderedProviders = [] { return AIModelPickerModel::orderedProviders(); };
    picker.localModelInstalled = [] { return BundledLocalModel::isInstalled(BundledLocalModel::defaultStoreRoot()); };
    picker.openModelSettings = [browser = m_browser] {
        if (browser)
            browser->openSettingsInWindow(SettingsRoute::EntryPoint::copilotModelPicker);
    };
    return picker;
}

CopilotPanelView* CopilotSurface::sidePanelView() const
{
    return m_browser ? m_browser->findChild<CopilotPanelView*>(QStringLiteral("copilotPanel")) : nullptr;
}

void CopilotSurface::focusComposer(CopilotPanelView* view)
{
    if (view && view->isVisible())
        view->composer()->field()->setFocus(Qt::ShortcutFocusReason);
}

void CopilotSurface::followVault()
{
    const std::optional<QString> root = VaultLocation::root();
    const QString directory = CopilotSessionStore::defaultDirectory();
    // While the vault's folder is gone its chats go on in the file it was last seen with, in the application's own
    // folder. A store taken up while it was there writes only that file: it goes on while the folder is gone and
    // once it is back, unless another vault is back in its place.
    const bool there = root && VaultRootFolder::isThere(*root);
    const bool sameRoot = m_chatsAttached && vaultcrypto::VaultCryptoSession::sameRoot(root, m_chatsRoot);
    const bool sameFile = !there || !m_chatsRootThere || CopilotSessionStore::relativePath(*root) == m_chatsFile;
    if (sameRoot && sameFile && (there == m_chatsRootThere || m_chatsRootThere)) {
        if (there)
            CopilotSessionStore::noteVault(directory, *root);
        m_controller->shelf().vaultResolved();
        return;
    }
    m_chatsAttached = true;
    m_chatsRoot = root;
    m_chatsRootThere = there;
    m_controller->attachChats(!root   ? CopilotSessionStore::ephemeral()
            : there                  ? CopilotSessionStore::onDisk(directory, root)
                                     : CopilotSessionStore::whileGone(directory, *root));
    m_chatsFile = there ? CopilotSessionStore::relativePath(*root) : QString();
}

void CopilotSurface::syncPanel()
{
    if (!m_browser || !isEnabled())
        return;
    const CopilotPanelState& state = m_controller->panel();
    SidePanelRegistry& panels = m_browser->sidePanelRegistry();
    const bool shown = state.isVisible();
    if (shown != m_panelShown) {
        QWidget* focused = QApplication::focusWidget();
        CopilotPanelView* view = sidePanelView();
        const bool focusInPanel = focused && view && view->isAncestorOf(focused);
        if (shown) {
            m_focusBeforePanel = focusInPanel ? nullptr : focused;
        } else if (focusInPanel || !focused) {
            // Asked for before the panel goes: hiding the widget that has the keyboard would hand it on at random.
            if (m_focusBeforePanel && m_focusBeforePanel->isVisible())
                m_focusBeforePanel->setFocus(Qt::OtherFocusReason);
            m_focusBeforePanel = nullptr;
        }
        m_panelShown = shown;
    }
    panels.setShown(QString::fromLatin1(panelID), shown);
    fitPanel();
}

void CopilotSurface::fitPanel()
{
    if (!m_browser)
        return;
    SidePanel* panel = m_browser->sidePanelRegistry().panel(QString::fromLatin1(panelID));
    if (!panel)
        return;
    // Open, the panel is its own width; expanded, up to two thirds of the window. Either way it leaves the page
    // in front what it needs (the main column answers for the page it shows), and never less than the narrowest
    // column a note is laid out in; it gives way down to a floor of its own.
    const int browserWidth = m_browser->width();
    const bool expanded = m_controller->panel().presentation == CopilotPanelState::Presentation::expanded;
    const int wanted = expanded ? std::max(panel->preferredWidth(), browserWidth * 2 / 3) : panel->preferredWidth();
    QWidget* sidebar = m_browser->sidebar();
    const int beside = browserWidth - (sidebar && sidebar->isVisible() ? sidebar->width() : 0);
    const int page = m_browser->mainColumn() ? m_browser->mainColumn()->minimumSizeHint().width() : 0;
    const int room = beside - std::max(page, NoteColumnGeometry::minimumPaneWidth());
    const int width = std::max(minimumPanelWidth, std::min(wanted, room));
    for (auto* view : m_browser->findChildren<CopilotPanelView*>(QStringLiteral("copilotPanel")))
        if (view->width() != width || view->minimumWidth() != width)
            view->setFixedWidth(width);
}

bool CopilotSurface::eventFilter(QObject* watched, QEvent* event)
{
    // The room beside the page changes with the window's width, with the sidebar shown or hidden and with what the
    // page in front needs.
    const QEvent::Type type = event->type();
    if (m_browser && (type == QEvent::Resize || type == QEvent::Show || type == QEvent::Hide)
        && (watched == m_browser || watched == m_browser->sidebar()))
        fitPanel();
    if (m_browser && type == QEvent::LayoutRequest && watched == m_browser->mainColumn())
        fitPanel();
    return QObject::eventFilter(watched, event);
}

void CopilotSurface::togglePanel()
{
    if (!isEnabled())
        return;
    if (m_controller->panel().isVisible()) {
        m_controller->close();
        return;
    }
    // A key pressed in another application brings the window along, so what is typed next reaches the composer.
    if (m_browser && !m_browser->window()->isActiveWindow()) {
        m_browser->window()->raise();
        m_browser->window()->activateWindow();
    }
    // The chat in front in its tab is the panel already: the caret goes there, no second one opens beside it.
    if (CopilotPanelView* tab = m_browser ? m_browser->findChild<CopilotPanelView*>(QStringLiteral("copilotChatTab")) : nullptr;
        tab && tab->isVisible()) {
        focusComposer(tab);
        return;
    }
    m_controller->openPanel(m_controller->livePage());
    focusComposer(sidePanelView());
}

void CopilotSurface::openChatTab()
{
    if (!m_browser)
        return;
    NoteTabs tabs = m_browser->noteTabs();
    qsizetype at = -1;
    for (qsizetype i = 0; i < tabs.tabs.size(); ++i)
        if (tabs.tabs[i].kind == NoteTabs::Kind::chat)
            at = i;
    if (at < 0) {
        tabs.tabs.append(NoteTabs::Tab::make(NoteTabs::Kind::chat));
        at = tabs.tabs.size() - 1;
    }
    tabs.activeIndex = at;
    m_browser->setTabs(tabs);
    // The chat shows in its tab now, not twice; the keyboard goes with it.
    m_controller->close();
    focusComposer(m_browser->findChild<CopilotPanelView*>(QStringLiteral("copilotChatTab")));
}

void CopilotSurface::installHotkey(GlobalHotkeys& hotkeys)
{
    if (!isEnabled())
        return;
    const QString name = QString::fromLatin1(panelID);
    hotkeys.setBinding(name, KeyChord{Qt::Key_K, Qt::ControlModifier | Qt::AltModifier});
    hotkeys.onKeyUp(name, [] {
        if (CopilotSurface* surface = shared())
            surface->togglePanel();
    });
}

} // namespace tollvane
