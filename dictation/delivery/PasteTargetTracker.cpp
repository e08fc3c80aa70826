#include "dictation/delivery/PasteTargetTracker.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethodQueryEvent>
#include <QVariant>

#include <QWindow>
#include <algorithm>

namespace tollvane {

PasteTargetTracker::PasteTargetTracker(Workspace& workspace, std::optional<QString> selfBundleID)
    : m_workspace(workspace)
    , m_selfBundleID(selfBundleID && !selfBundleID->isEmpty() ? selfBundleID : std::nullopt)
{
}

PasteTargetTracker& PasteTargetTracker::shared()
{
    static std::unique_ptr<Workspace> workspace = Workspace::createForSession();
    static PasteTargetTracker tracker(*workspace, ApplicationIdentity::selfBundleId());
    return tracker;
}

QString PasteTargetTracker::bundleIdOf(const RunningApplication& application)
{
    return ApplicationIdentity::bundleId(application.bundleId);
}

void PasteTargetTracker::start()
{
    if (m_started)
        return;
    m_started = true;
    if (const std::optional<RunningApplication> front = m_workspace.frontmostApplication())
        appActivated(*front);
    connect(&m_workspace, &Workspace::applicationActivated, this,
        [this](const RunningApplication& application) { appActivated(application); });
}

void PasteTargetTracker::appActivated(const RunningApplication& application)
{
    // Our own activations never replace the remembered outside application.
    if (PasteFocus::isExternalTarget(bundleIdOf(application), m_selfBundleID))
        m_lastExternal = application;
}

void PasteTargetTracker::pinEditableFocus(bool trusted)
{
    editableFocusPin.value = trusted;
    m_pinnedFocus = trusted && QGuiApplication::focusWindow() ? QGuiApplication::focusObject() : nullptr;
}

bool PasteTargetTracker::takeEditableFocusPin()
{
    const bool value = editableFocusPin.value;
    editableFocusPin.value = false;
    if (!value)
        m_pinnedFocus = nullptr;
    return value;
}

std::optional<QString> DestinationProbe::focusedWindowTitle(const Workspace& workspace, qint64 pid)
{
    std::optional<QString> title = workspace.focusedWindowTitle(pid);
    return title && !title->isEmpty() ? title : std::nullopt;
}

std::optional<DestinationRaw> DestinationProbe::current(const Workspace& workspace)
{
    const std::optional<RunningApplication> front = workspace.frontmostApplication();
    if (!front)
        return std::nullopt;
    DestinationRaw destination;
    destination.bundleId = front->bundleId.isEmpty() ? QString() : PasteTargetTracker::bundleIdOf(*front);
    destination.appName = front->localizedName;
    destination.windowTitle = focusedWindowTitle(workspace, front->pid);
    return destination;
}

namespace {

struct InputFacts {
    bool multiLine = false;
    bool readOnly = false;
};

// What the object says to an input method; none when it takes no text input.
std::optional<InputFacts> inputFacts(const QObject& object)
{
    QInputMethodQueryEvent query(Qt::ImEnabled | Qt::ImHints | Qt::ImReadOnly);
    QCoreApplication::sendEvent(const_cast<QObject*>(&object), &query);
    if (!query.value(Qt::ImEnabled).toBool())
        return std::nullopt;
    InputFacts facts;
    facts.multiLine = (query.value(Qt::ImHints).toInt() & Qt::ImhMultiLine) != 0;
    facts.readOnly = query.value(Qt::ImReadOnly).toBool();
    return facts;
}

} // namespace

std::optional<DestinationProbe::CaretContext> DestinationProbe::selfCaretContext()
{
    QObject* focus = QGuiApplication::focusWindow() ? QGuiApplication::focusObject() : nullptr;
    if (!focus)
        return std::nullopt;
    const std::optional<InputFacts> input = inputFacts(*focus);
    if (!input || input->readOnly)
        return std::nullopt;
    QInputMethodQueryEvent query(Qt::ImSurroundingText | Qt::ImCursorPosition);
    QCoreApplication::sendEvent(focus, &query);
    CaretContext context;
    context.surrounding = query.value(Qt::ImSurroundingText).toString();
    context.cursor = std::clamp(query.value(Qt::ImCursorPosition).toInt(), 0, int(context.surrounding.size()));
    return context;
}

PasteFocus::ResponderFacts DestinationProbe::selfResponderFacts(
    const Workspace& workspace, const std::optional<QString>& selfBundleID)
{
    PasteFocus::ResponderFacts facts;
    facts.keyWindow = QGuiApplication::focusWindow() != nullptr;
    const QObject* responder = facts.keyWindow ? QGuiApplication::focusObject() : nullptr;
    if (responder) {
        // By class name, so this layer needs no widget library.
        if (responder->inherits("QTextEdit") || responder->inherits("QPlainTextEdit")) {
            facts.textView = true;
            facts.editable = !responder->property("readOnly").toBool();
        } else if (responder->inherits("QLineEdit")) {
            facts.textField = true;
            facts.editable = !responder->property("readOnly").toBool();
        } else if (const std::optional<InputFacts> input = inputFacts(*responder)) {
            (input->multiLine ? facts.textView : facts.textField) = true;
            facts.editable = !input->readOnly;
        }
    }
    const std::optional<RunningApplication> front = workspace.frontmostApplication();
    std::optional<QString> frontId;
    if (front && !front->bundleId.isEmpty())
        frontId = PasteTargetTracker::bundleIdOf(*front);
    const std::optional<QString> self = selfBundleID && !selfBundleID->isEmpty() ? selfBundleID : std::nullopt;
    // A desktop that names no front application (GNOME, Plasma on Wayland): our own windows know whether one of
    // them has the keyboard.
    if (!frontId)
        facts.frontmost = self && facts.keyWindow && QGuiApplication::applicationState() == Qt::ApplicationActive;
    else
        facts.frontmost = frontId == self;
    return facts;
}

void DestinationProbe::refocusSelf(QObject* object)
{
    if (!object || QGuiApplication::focusObject() == object)
        return;
    // QWidget::setFocus is a slot: called by name, this layer needs no widget library.
    QMetaObject::invokeMethod(object, "setFocus", Qt::DirectConnection);
}

bool DestinationProbe::insertAtSelfCaret(const QString& text)
{
    QObject* focus = QGuiApplication::focusWindow() ? QGuiApplication::focusObject() : nullptr;
    if (!focus || text.isEmpty())
        return false;
    const std::optional<InputFacts> input = inputFacts(*focus);
    if (!input || input->readOnly)
        return false;
    const auto surrounding = [focus] {
        QInputMethodQueryEvent query(Qt::ImSurroundingText);
        QCoreApplication::sendEvent(focus, &query);
        return query.value(Qt::ImSurroundingText).toString();
    };
    const QString before = surrounding();
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QCoreApplication::sendEvent(focus, &commit);
    // The text is there once the surrounding text changed; an editor that ignored the commit changed nothing.
    return surrounding() != before;
}

} // namespace tollvane
