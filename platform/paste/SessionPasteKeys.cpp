#include "platform/paste/SessionPasteKeys.h"
#include "platform/paste/KWinActiveWindow.h"

#include "platform/paste/PortalRemoteDesktopKeys.h"
#include "platform/settings/UserDefaults.h"
#include "platform/wayland/ForeignToplevels.h"
#include "platform/wayland/VirtualKeyboardKeys.h"
#include "platform/windows/X11Workspace.h"
#include "platform/x11/X11Connection.h"

#include <QProcess>
#include <QStandardPaths>
#include <algorithm>

namespace tollvane {

VirtualKeyboardToolKeys::VirtualKeyboardToolKeys(Tool tool, QString program, QString blocker)
    : m_tool(tool)
    , m_program(program.isEmpty() ? QStandardPaths::findExecutable(programName(tool)) : std::move(program))
    , m_blocker(std::move(blocker))
{
}

QString VirtualKeyboardToolKeys::programName(Tool tool)
{
    return tool == Tool::wtype ? QStringLiteral("wtype") : QStringLiteral("ydotool");
}

bool VirtualKeyboardToolKeys::isAvailable() const
{
    return !m_program.isEmpty() && m_blocker.isEmpty();
}

QString VirtualKeyboardToolKeys::unavailableReason() const
{
    if (m_program.isEmpty())
        return QStringLiteral("%1 is not installed").arg(programName(m_tool));
    if (!m_blocker.isEmpty())
        return QStringLiteral("%1 cannot type here: %2").arg(programName(m_tool), m_blocker);
    return QString();
}

QStringList VirtualKeyboardToolKeys::arguments(Tool tool, PasteChord chord)
{
    const bool insert = chord == PasteChord::shiftInsert;
    const bool control = !insert;
    const bool shift = chord != PasteChord::controlV;
    if (tool == Tool::wtype) {
        QStringList arguments;
        if (control)
            arguments << QStringLiteral("-M") << QStringLiteral("ctrl");
        if (shift)
            arguments << QStringLiteral("-M") << QStringLiteral("shift");
        arguments << QStringLiteral("-k") << (insert ? QStringLiteral("Insert") : QStringLiteral("v"));
        if (shift)
            arguments << QStringLiteral("-m") << QStringLiteral("shift");
        if (control)
            arguments << QStringLiteral("-m") << QStringLiteral("ctrl");
        return arguments;
    }
    // Linux input key codes: left Ctrl 29, left Shift 42, V 47, Insert 110; ":1" press, ":0" release.
    const QString key = insert ? QStringLiteral("110") : QStringLiteral("47");
    QStringList arguments {QStringLiteral("key")};
    if (control)
        arguments << QStringLiteral("29:1");
    if (shift)
        arguments << QStringLiteral("42:1");
    arguments << key + QStringLiteral(":1") << key + QStringLiteral(":0");
    if (shift)
        arguments << QStringLiteral("42:0");
    if (control)
        arguments << QStringLiteral("29:0");
    return arguments;
}

std::optional<QString> VirtualKeyboardToolKeys::postPaste(PasteChord chord)
{
    if (!isAvailable())
        return unavailableReason();
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(m_program, arguments(m_tool, chord));
    if (!process.waitForStarted(2000))
        return QStringLiteral("%1 could not be started").arg(programName(m_tool));
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(1000);
        return QStringLiteral("%1 did not finish").arg(programName(m_tool));
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString said = QString::fromLocal8Bit(process.readAll()).trimmed().left(200);
        return QStringLiteral("%1 failed%2").arg(programName(m_tool), said.isEmpty() ? QString() : ": " + said);
    }
    return std::nullopt;
}

FirstWorkingKeys::FirstWorkingKeys(std::vector<std::unique_ptr<SyntheticKeys>> ways, QString noneReason)
    : m_ways(std::move(ways))
    , m_noneReason(std::move(noneReason))
{
}

bool FirstWorkingKeys::isAvailable() const
{
    for (const auto& way : m_ways) {
        if (way->isAvailable())
            return true;
    }
    return false;
}

QString FirstWorkingKeys::unavailableReason() const
{
    if (isAvailable())
        return {};
    // The session could type for us, the user said no: say that, not that the session cannot.
    for (const auto& way : m_ways) {
        if (way->declinedByUser())
            return declinedReason();
    }
    return m_noneReason;
}

bool FirstWorkingKeys::declinedByUser() const
{
    return std::any_of(m_ways.cbegin(), m_ways.cend(), [](const auto& way) { return way->declinedByUser(); });
}

bool FirstWorkingKeys::awaitsAnswer() const
{
    const SyntheticKeys* way = firstAvailable();
    return way && way->awaitsAnswer();
}

void FirstWorkingKeys::whenReady(std::function<void(bool answeredNow)> ready)
{
    auto* way = const_cast<SyntheticKeys*>(firstAvailable());
    if (!way || !way->awaitsAnswer()) {
        ready(false);
        return;
    }
    // A way refused or unanswered meanwhile: postPaste tries the next ones, which ask nothing.
    way->whenReady(std::move(ready));
}

QString FirstWorkingKeys::declinedReason()
{
    return QStringLiteral("Typing into other apps was declined. Text is on the clipboard.");
}

const SyntheticKeys* FirstWorkingKeys::firstAvailable() const
{
    for (const auto& way : m_ways) {
        if (way->isAvailable())
            return way.get();
    }
    return nullptr;
}

std::optional<QString> FirstWorkingKeys::postPaste(PasteChord chord)
{
    QStringList failures;
    for (const auto& way : m_ways) {
        if (!way->isAvailable())
            continue;
        const std::optional<QString> error = way->postPaste(chord);
        if (!error)
            return std::nullopt;
        failures << *error;
    }
    if (failures.isEmpty())
        return unavailableReason();
    if (declinedByUser())
        return declinedReason();
    return m_noneReason + QStringLiteral(" (") + failures.join(QStringLiteral("; ")) + QStringLiteral(")");
}

QString SessionPasteKeys::waylandNoKeysReason()
{
    return QStringLiteral("This Wayland session lets no application type into another: the text is on the "
                          "clipboard, paste it with Ctrl+V.");
}

std::function<std::optional<QString>()> SessionPasteKeys::focusedApplicationReader()
{
    return focusedWindowReaders().application;
}

SessionPasteKeys::FocusedWindowReaders SessionPasteKeys::focusedWindowReaders()
{
    if (!X11Connection::waylandSession())
        return {};
    QString error;
    if (std::shared_ptr<ForeignToplevels> toplevels = ForeignToplevels::open(&error))
        return {[toplevels] { return toplevels->focusedAppId(); }, [toplevels] { return toplevels->activations(); },
            [toplevels](qint64 atMs) { return toplevels->windowAt(atMs); }};
    // KWin lists no windows to applications; its scripting tells the active one.
    if (std::shared_ptr<KWinActiveWindow> kwin = KWinActiveWindow::start(QDBusConnection::sessionBus(), &error))
        return {[kwin] { return kwin->resourceClass(); }, [kwin] { return kwin->activations(); },
            [kwin](qint64 atMs) { return kwin->windowAt(atMs); }};
    // The window manager of the session's Xwayland names its active X11 window, and none for a Wayland one.
    if (std::unique_ptr<X11Connection> x = X11Connection::open(nullptr, &error)) {
        std::shared_ptr<X11Workspace> xwayland = std::make_shared<X11Workspace>(std::move(x));
        FocusedWindowReaders readers;
        readers.xwaylandClass = [xwayland]() -> std::optional<QString> {
            const std::optional<RunningApplication> front = xwayland->frontmostApplication();
            return front && !front->bundleId.isEmpty() ? std::optional<QString>(front->bundleId) : std::nullopt;
        };
        readers.xwaylandFront = [xwayland] { return xwayland->frontmostApplication(); };
        return readers;
    }
    return {};
}

std::function<std::optional<AccessibleFocus::Focus>(bool)> SessionPasteKeys::accessibleFocusReader()
{
    // Where nothing runs the accessibility bus yet, asking for it starts it: that is not waited for at launch.
    const AccessibleFocus::Soon focus = AccessibleFocus::openSoon(QDBusConnection::sessionBus());
    return [focus](bool withText) {
        const std::shared_ptr<AccessibleFocus> reader = focus->load();
        return reader ? reader->current(withText) : std::nullopt;
    };
}

std::function<AccessibleFocus::Reading(bool)> SessionPasteKeys::accessibleReadingReader()
{
    const AccessibleFocus::Soon focus = AccessibleFocus::openSoon(QDBusConnection::sessionBus());
    return [focus](bool withText) {
        const std::shared_ptr<AccessibleFocus> reader = focus->load();
        return reader ? reader->read(withText) : AccessibleFocus::Reading {};
    };
}

std::unique_ptr<SyntheticKeys> SessionPasteKeys::create()
{
    if (!X11Connection::waylandSession())
        return SyntheticKeys::createForSession();
    std::vector<std::unique_ptr<SyntheticKeys>> ways;
    // The compositor's own virtual keyboard asks the user nothing; the portal's may, so it is asked only when
    // there is no virtual keyboard.
    QString noVirtualKeyboard;
    if (std::unique_ptr<VirtualKeyboardKeys> keyboard = VirtualKeyboardKeys::open(&noVirtualKeyboard)) {
        ways.push_back(std::move(keyboard));
    } else {
        QString noPortal;
        const QString tokenKey = QStringLiteral("remoteDesktopRestoreToken");
        PortalRemoteDesktopKeys::RestoreToken token {
            [tokenKey] { return UserDefaults::standard().string(tokenKey).value_or(QString()); },
            [tokenKey](const QString& value) { UserDefaults::standard().set(tokenKey, value); }};
        if (std::unique_ptr<PortalRemoteDesktopKeys> portal
            = PortalRemoteDesktopKeys::connect(QDBusConnection::sessionBus(), &noPortal, std::move(token)))
            ways.push_back(std::move(portal));
    }
    // wtype needs the very protocol probed above: where it failed, wtype would fail at every paste.
    ways.push_back(
        std::make_unique<VirtualKeyboardToolKeys>(VirtualKeyboardToolKeys::Tool::wtype, QString(), noVirtualKeyboard));
    ways.push_back(std::make_unique<VirtualKeyboardToolKeys>(VirtualKeyboardToolKeys::Tool::ydotool));
    return std::make_unique<FirstWorkingKeys>(std::move(ways), waylandNoKeysReason());
}

QString PasteAccess::logValue() const
{
    switch (state) {
    case State::granted:
        return QStringLiteral("YES");
    case State::unavailable:
        return QStringLiteral("NO");
    case State::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

PasteAccess PasteAccess::probe(bool waylandSession, bool xtestAvailable, bool toolAvailable)
{
    if (!waylandSession && xtestAvailable)
        return {State::granted, QStringLiteral("X11 session with XTest")};
    if (waylandSession && toolAvailable)
        return {State::unknown,
            QStringLiteral("Wayland session: whether the compositor accepts the virtual "
                           "keyboard is not known")};
    if (waylandSession)
        return {State::unavailable, QStringLiteral("Wayland session without a virtual keyboard")};
    return {State::unavailable, QStringLiteral("no XTest extension on the X11 display")};
}

PasteDelivery PasteDelivery::of(const SyntheticKeys& keys)
{
    const SyntheticKeys* way = &keys;
    if (const auto* chain = dynamic_cast<const FirstWorkingKeys*>(&keys))
        way = chain->firstAvailable();
    if (!way || !way->isAvailable())
        return {};
    if (dynamic_cast<const VirtualKeyboardKeys*>(way))
        return {Kind::virtualKeyboard, QStringLiteral("the compositor's virtual keyboard")};
    if (dynamic_cast<const PortalRemoteDesktopKeys*>(way))
        return {Kind::remoteDesktopPortal, QStringLiteral("the desktop's remote-desktop portal")};
    if (const auto* tool = dynamic_cast<const VirtualKeyboardToolKeys*>(way))
        return {Kind::keyboardTool, VirtualKeyboardToolKeys::programName(tool->tool())};
    return {Kind::xtest, QStringLiteral("XTest")};
}

PasteAccess PasteAccess::of(const SyntheticKeys& keys, bool waylandSession)
{
    // A virtual keyboard the compositor took without ending the connection is known to reach the focused window.
    if (waylandSession && PasteDelivery::of(keys).kind == PasteDelivery::Kind::virtualKeyboard)
        return {State::granted, QStringLiteral("Wayland session with the compositor's virtual keyboard")};
    return probe(waylandSession, !waylandSession && keys.isAvailable(), waylandSession && keys.isAvailable());
}

} // namespace tollvane
