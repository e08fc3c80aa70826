#include "dictation/delivery/Paster.h"

#include "diagnostics/ErrorReporter.h"
#include "diagnostics/MarrowbeckLog.h"
#include "platform/paste/ClipboardHandoff.h"
#include "platform/paste/KWinActiveWindow.h"
#include "platform/paste/PasteChords.h"
#include "platform/paste/SessionPasteKeys.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

namespace tollvane {

namespace {

bool sameApplication(const RunningApplication& a, const RunningApplication& b)
{
    return a.bundleId == b.bundleId && a.pid == b.pid;
}

// The remembered application when it still has that window, else the most recent one of that identifier.
std::optional<RunningApplication> applicationFor(
    const PasteTargetTracker& tracker, const Workspace& workspace, const QString& bundleID)
{
    const std::optional<RunningApplication>& last = tracker.lastExternal();
    QList<RunningApplication> running;
    for (const QString& className : ApplicationIdentity::classNamesFor(bundleID))
        running += workspace.runningApplications(className);
    if (last && PasteTargetTracker::bundleIdOf(*last) == bundleID) {
        for (const RunningApplication& application : running) {
            if (application.window == last->window)
                return application;
        }
    }
    if (running.isEmpty())
        return std::nullopt;
    return running.first();
}

// The origin's own window, when it is still on the desktop.
std::optional<RunningApplication> originWindow(const Workspace& workspace, const QString& bundleID, quint32 window)
{
    for (const QString& className : ApplicationIdentity::classNamesFor(bundleID)) {
        for (const RunningApplication& application : workspace.runningApplications(className)) {
            if (application.window == window)
                return application;
        }
    }
    return std::nullopt;
}

// Xwayland's active window into `focus`: an X11 program's, or none while a Wayland window has the keyboard.
void readX11(FocusAtPress& focus, const Paster::XwaylandFront& front)
{
    if (!front)
        return;
    if (const std::optional<RunningApplication> application = front()) {
        focus.x11Window = application->window;
        focus.ownX11Window = application->pid == QCoreApplication::applicationPid();
    }
}

// The window the accessibility bus names active into `focus`; a reader that cannot tell whether the bus answered
// counts as answered only where it named one.
void readBus(FocusAtPress& focus, const Paster::AccessibleReading& reading,
    const std::function<std::optional<AccessibleFocus::Focus>(bool)>& reader)
{
    if (reading) {
        const AccessibleFocus::Reading read = reading(false);
        focus.busAnswered = read.answered;
        focus.accessible = read.focus;
    } else if (reader) {
        focus.accessible = reader(false);
        focus.busAnswered = focus.accessible.has_value();
    }
}

bool sameAccessible(const std::optional<AccessibleFocus::Focus>& a, const std::optional<AccessibleFocus::Focus>& b)
{
    return a.has_value() == b.has_value() && (!a || a->sameWindow(*b));
}

bool isInFront(const std::optional<RunningApplication>& front, const QString& bundleID, quint32 window)
{
    if (!front || front->bundleId.isEmpty())
        return false;
    if (window)
        return front->window == window;
    return PasteTargetTracker::bundleIdOf(*front) == bundleID;
}

} // namespace

bool Paster::copyToClipboard(const QString& text)
{
    // Pasted by hand wherever the user likes: the next dictation follows nothing of ours.
    m_lastPaste.reset();
    m_clipboard.copy(text);
    return m_clipboard.confirmed();
}

QString Paster::unknownFocusMessage()
{
    return QStringLiteral("Focused window unknown, not pasted. ") + onClipboardSuffix();
}

QString Paster::desktopFocusedMessage()
{
    return QStringLiteral("No window has the focus, not pasted. ") + onClipboardSuffix();
}

QString Paster::waitingMessage(int pastes)
{
    if (pastes > 1)
        return QStringLiteral("Waiting for the desktop to allow %1 pastes…").arg(pastes);
    return QStringLiteral("Waiting for the desktop to allow the paste…");
}

QString Paster::keyboardBackMessage()
{
    return QStringLiteral("Waiting for the window you spoke in to have the keyboard back…");
}

void Paster::setAccessibleReading(AccessibleReading reader)
{
    m_accessibleReading = reader;
    m_accessibleFocus = reader ? AccessibleFocusReader([reader](bool withText) { return reader(withText).focus; })
                               : AccessibleFocusReader();
}

QString Paster::ownWindowMessage()
{
    return QStringLiteral("Not pasted into Tollvane's own window. ") + onClipboardSuffix();
}

QString Paster::noSelectionMessage()
{
    return QStringLiteral("Can't set the selection this window pastes, not pasted. ") + onClipboardSuffix();
}

QString Paster::keyHeldMessage()
{
    return QStringLiteral("A key stayed held, not pasted. ") + onClipboardSuffix();
}

QString Paster::onClipboardMessage()
{
    return QStringLiteral("The text is on the clipboard: paste it with Ctrl+V.");
}

QString Paster::onClipboardSuffix()
{
    return QStringLiteral("Text is on the clipboard.");
}

QString Paster::originGoneMessage()
{
    return QStringLiteral("Window closed, not pasted. ") + onClipboardSuffix();
}

QString Paster::neverFrontMessage(const QString& application)
{
    if (application.trimmed().isEmpty())
        return QStringLiteral("The window didn't come back, not pasted. ") + onClipboardSuffix();
    return QStringLiteral("%1 didn't come back, not pasted. ").arg(application) + onClipboardSuffix();
}

QString Paster::notReadMessage(const QString& application)
{
    if (application.trimmed().isEmpty())
        return QStringLiteral("The window didn't take the text, not pasted. ") + onClipboardSuffix();
    return QStringLiteral("%1 didn't take the text, not pasted. ").arg(application) + onClipboardSuffix();
}

QString Paster::frontChangedMessage()
{
    return QStringLiteral("Focus moved, not pasted. ") + onClipboardSuffix();
}

Paster::Paster(PasteTargetTracker& tracker, SyntheticKeys& keys, ClipboardHandoff& clipboard, Timing timing)
    : m_tracker(tracker)
    , m_keys(keys)
    , m_clipboard(clipboard)
    , m_timing(timing)
{
    connect(&m_tracker.workspace(), &Workspace::applicationActivated, this, [this] { ++m_activations; });
}

Paster& Paster::shared()
{
    static std::unique_ptr<SyntheticKeys> keys = SessionPasteKeys::create();
    static ClipboardHandoff clipboard;
    static Paster paster(PasteTargetTracker::shared(), *keys, clipboard);
    static const bool reading = [] {
        const SessionPasteKeys::FocusedWindowReaders focused = SessionPasteKeys::focusedWindowReaders();
        paster.setFocusedApplication(focused.application);
        paster.setFocusMoves(focused.moves);
        paster.setFocusedWindowAt(focused.windowAt);
        paster.setXwaylandClass(focused.xwaylandClass);
        paster.setXwaylandFront(focused.xwaylandFront);
        // Wherever the accessibility bus runs, it tells the text at the caret of the applications that offer it.
        paster.setAccessibleReading(SessionPasteKeys::accessibleReadingReader());
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, &paster, &Paster::abandon);
        return true;
    }();
    (void)reading;
    return paster;
}

void Paster::abandon()
{
    QStringList left;
    if (m_delivering && m_spacing)
        left << m_spacing->spoken;
    for (const Delivery& delivery : m_queue)
        left << delivery.text;
    m_queue.clear();
    m_spacing.reset();
    for (const QString& text : left)
        m_clipboard.leave(text);
}

PasteOutcome Paster::onClipboard(const QString& destination, const QString& message)
{
    return {PasteOutcome::Kind::onClipboard, destination, message};
}

// Where no window manager or compositor names the window, or names one the chord table does not know, the
// accessibility bus may name its application and say whether the focused text is a terminal's, and Xwayland's window
// manager names an X11 program's window. Where nothing does, Shift+Insert with the text on the selection too pastes in
// fields and terminals alike, where Ctrl+V would reach a terminal as a control character.
SyntheticKeys::PasteChord Paster::chordFor(const QString& className) const
{
    if (const std::optional<SyntheticKeys::PasteChord> known = PasteChords::knownChordFor(className))
        return *known;
    // A named window's role counts only where the bus's application is that window's own process.
    const bool busIsTheWindows = className.isEmpty()
        || (m_spacing && m_spacing->accessible && m_spacing->pid && m_spacing->accessible->pid == m_spacing->pid);
    if (m_spacing && m_spacing->accessible && busIsTheWindows) {
        const AccessibleFocus::Focus& focus = *m_spacing->accessible;
        return focus.terminal || PasteChords::isTerminal(focus.application) ? SyntheticKeys::PasteChord::controlShiftV
                                                                            : SyntheticKeys::PasteChord::controlV;
    }
    if (const std::optional<QString> x11 = className.isEmpty() && m_xwaylandClass ? m_xwaylandClass() : std::nullopt)
        return PasteChords::chordFor(*x11);
    if (!className.isEmpty())
        MarrowbeckLog::write(QStringLiteral("paste: no chord known for %1, Shift+Insert with the text on the selection too")
                                 .arg(className));
    else
        MarrowbeckLog::write(QStringLiteral("paste: the window in front is unknown, Shift+Insert with the text on the "
                                            "selection too"));
    return SyntheticKeys::PasteChord::shiftInsert;
}

std::optional<QString> Paster::awayFromWhereItBegan()
{
    if (m_atPress)
        return awayFromPress();
    if (m_tracksWindow) {
        if (!m_beganIn)
            return unknownFocusMessage();
        if (m_focusedWindowAt(QDateTime::currentMSecsSinceEpoch()) != m_beganIn)
            return frontChangedMessage();
        return std::nullopt;
    }
    return std::nullopt;
}

FocusAtPress Paster::focusNow() const
{
    FocusAtPress now;
    now.read = true;
    readX11(now, m_xwaylandFront);
    readBus(now, m_accessibleReading, m_accessibleFocus);
    return now;
}

// The same window as at the press: the same X11 window, or the same window on the accessibility bus. Where the press
// named none, a window named now is one the keyboard moved to, and none named says nothing of where it is.
std::optional<QString> Paster::awayFromPress()
{
    const FocusAtPress& press = *m_atPress;
    if (!press.read) {
        MarrowbeckLog::write(QStringLiteral(
            "paste: the window with the keyboard at the press was not told in time, nothing posted, text is on the "
            "clipboard"));
        return unknownFocusMessage();
    }
    FocusAtPress now;
    now.read = true;
    readX11(now, m_xwaylandFront);
    // A read that found the press's window active a moment ago stands for one now.
    if (press.accessible && m_pressWindowSeenAtMs
        && QDateTime::currentMSecsSinceEpoch() - m_pressWindowSeenAtMs <= m_timing.pressWindowSeenMs) {
        now.busAnswered = true;
        now.accessible = press.accessible;
    } else {
        readBus(now, m_accessibleReading, m_accessibleFocus);
    }
    if (now.x11Window != press.x11Window)
        return frontChangedMessage();
    if (press.x11Window) {
        if (press.ownX11Window)
            return ownWindowMessage();
        if (press.busAnswered && now.busAnswered && !sameAccessible(press.accessible, now.accessible))
            return frontChangedMessage();
        return std::nullopt;
    }
    if (press.accessible) {
        if (!now.busAnswered)
            return unknownFocusMessage();
        if (!now.accessible || !now.accessible->sameWindow(*press.accessible))
            return frontChangedMessage();
        pressWindowSeenNow();
        return std::nullopt;
    }
    if (press.busAnswered && now.accessible)
        return frontChangedMessage();
    MarrowbeckLog::write(QStringLiteral(
        "paste: neither the accessibility bus nor Xwayland named the window with the keyboard at the press, nothing "
        "posted, text is on the clipboard"));
    return unknownFocusMessage();
}

std::function<FocusAtPress()> Paster::focusAtPress() const
{
    if ((!m_accessibleFocus && !m_xwaylandFront) || m_focusedWindowAt || m_tracker.workspace().frontmostApplication())
        return {};
    // Xwayland answers at once: read here, at the press itself; the bus may take tens of milliseconds.
    FocusAtPress x11;
    readX11(x11, m_xwaylandFront);
    return [x11, reading = m_accessibleReading, reader = m_accessibleFocus] {
        FocusAtPress press = x11;
        press.read = true;
        readBus(press, reading, reader);
        return press;
    };
}

// The desktop's question comes from its portal's own process, whose window has the keyboard while it is open.
bool Paster::isDesktopQuestion(const AccessibleFocus::Focus& focus)
{
    return focus.application.startsWith(QLatin1String("xdg-desktop-portal"));
}

quint64 Paster::focusMoves() const
{
    return m_activations + (m_focusMoves ? m_focusMoves() : 0);
}

// Set off from the text before the caret: a space after a word, none after white space, a line's end or an opening.
// Where the accessibility bus reads the field, its text says; where it cannot, our own last dictation does when it
// went to this same window a moment ago and the user has not been elsewhere since, which only a desktop that names
// the window can tell. Otherwise none: a first dictation into a window says nothing of what its caret follows.
void Paster::setOff(Spacing& spacing)
{
    if (spacing.decided)
        return;
    spacing.decided = true;
    std::optional<QString> before;
    if (m_accessibleFocus) {
        const std::optional<AccessibleFocus::Focus> now = m_accessibleFocus(true);
        // The application the bus names active is the target's: its window's process where the desktop names one,
        // where it names none the one the paste was asked for.
        const bool target
            = now && (!m_focus || now->sameWindow(*m_focus)) && (!spacing.pid || !now->pid || now->pid == spacing.pid);
        if (target) {
            if (m_atPress && m_focus)
                pressWindowSeenNow();
            spacing.accessible = now;
            before = now->textBeforeCaret;
            if (spacing.place.isEmpty() && !now->window.isEmpty())
                spacing.place = QStringLiteral("accessible:") + now->window;
        }
    }
    // Nothing names the window with the keyboard: our last dictation may have gone into another one (a second
    // terminal's fresh prompt), so it says nothing of what this caret follows.
    if (spacing.place.isEmpty())
        spacing.place = QStringLiteral("focused");
    if (!before && spacing.place != QLatin1String("focused") && m_lastPaste && m_lastPaste->place == spacing.place
        && m_lastPaste->moves == focusMoves()
        && QDateTime::currentMSecsSinceEpoch() - m_lastPaste->atMs <= m_timing.followOnMs)
        before = m_lastPaste->text;
    if (!before)
        return;
    const QString spaced = DictationSpacing::afterOwnPaste(*before, spacing.held);
    if (spaced != spacing.held)
        m_clipboard.replaceHeld(spacing.held = spaced);
}

void Paster::paste(const QString& text, const PasteOrigin& origin, std::function<void(PasteOutcome)> done)
{
    if (!done)
        done = [](PasteOutcome) {};
    Delivery delivery {text, origin, std::move(done), std::nullopt};
    if (m_focusedWindowAt && origin.startedAtMs && !origin.window) {
        delivery.tracksWindow = true;
        delivery.beganIn = m_focusedWindowAt(*origin.startedAtMs);
    }
    // Where the bus named the window active at the press, the keys go only while it is active again. Otherwise a
    // paste asked while the desktop's question is open goes, once it is answered, only where it was spoken: the
    // application with the keyboard now. While the question's own window has it, a dictation spoken then is meant
    // for where the one before it began.
    if (origin.atPress) {
        delivery.atPress = origin.atPress;
        delivery.focus = origin.atPress->accessible;
    } else if (m_keys.awaitsAnswer() && m_accessibleFocus) {
        delivery.focus = m_accessibleFocus(false);
    }
    const bool spokenInQuestion = delivery.focus ? isDesktopQuestion(*delivery.focus) : !delivery.atPress;
    if ((delivery.atPress || m_keys.awaitsAnswer()) && m_delivering && spokenInQuestion) {
        const Delivery* before = m_queue.empty() ? nullptr : &m_queue.back();
        delivery.focus = before ? before->focus : m_focus;
        delivery.atPress = before ? before->atPress : m_atPress;
    }
    m_queue.push_back(std::move(delivery));
    if (m_delivering) {
        MarrowbeckLog::write(QStringLiteral("paste: waits behind the paste before it"));
        // Said on the bar only where the one under way waits for the desktop: one that asks nothing goes at once.
        if (m_waiting)
            emit deliveryWaiting();
        return;
    }
    // Known at once, so that what the dictation leaves on the bar is the wait, not what would follow it.
    if (m_keys.isAvailable() && m_keys.awaitsAnswer())
        m_waiting = true;
    startNext();
}

void Paster::startNext()
{
    if (m_delivering || m_queue.empty())
        return;
    Delivery next = std::move(m_queue.front());
    m_queue.pop_front();
    m_delivering = true;
    m_focus = next.focus;
    m_atPress = next.atPress;
    m_pressWindowSeenAtMs = 0;
    m_tracksWindow = next.tracksWindow;
    m_beganIn = next.beganIn;
    deliver(next.text, next.origin,
        [this, alive = QPointer<Paster>(this), done = std::move(next.done)](PasteOutcome outcome) {
            if (alive) {
                m_delivering = false;
                m_waiting = false;
                m_waitingForKeyboard = false;
                // On a later turn: the outcome may come within deliver() itself. After a paste, once the target has
                // had the moment it takes to put the text in, so the next one reads the field as it now is.
                QTimer::singleShot(
                    outcome.pasted() && !m_queue.empty() ? m_timing.afterPasteMs : 0, this, &Paster::startNext);
            }
            done(std::move(outcome));
            if (alive && !delivering())
                emit deliveriesDone();
        });
}

void Paster::deliver(const QString& text, const PasteOrigin& origin, std::function<void(PasteOutcome)> done)
{
    m_restored.reset();
    ++m_deliveries;

    Workspace& workspace = m_tracker.workspace();
    const std::optional<RunningApplication> last = m_tracker.lastExternal();
    const std::optional<RunningApplication> front = workspace.frontmostApplication();
    const std::optional<QString> frontId = front && !front->bundleId.isEmpty()
        ? std::optional<QString>(PasteTargetTracker::bundleIdOf(*front))
        : std::nullopt;
    const std::optional<QString> lastId
        = last ? std::optional<QString>(PasteTargetTracker::bundleIdOf(*last)) : std::nullopt;
    const bool pinned = m_tracker.takeEditableFocusPin();
    const PasteTarget target
        = PasteDecision::decide(origin.bundleID, frontId, m_tracker.selfBundleID(), lastId, pinned);
    // Into our own editor at its caret: set off from the word before it, as typing would be, and typed in as an
    // input method commits text. Keys sent to ourselves would wait on our own clipboard and paste nothing.
    QString delivered = text;
    // Where the desktop names no front application (Wayland without a toplevel list), our own focused window is
    // the front one: the same spacing rule holds on every session. A compositor that names the focused window's
    // application has the last word: our own windows' view of the keyboard has been seen to stay on one of ours for
    // seconds after the compositor gave it to another application.
    const auto compositorNamesAnother = [&] {
        const std::optional<QString> focused = m_focusedApplication ? m_focusedApplication() : std::nullopt;
        return focused
            && PasteFocus::isExternalTarget(ApplicationIdentity::bundleId(*focused), m_tracker.selfBundleID());
    };
    // GNOME's mutter has been seen to leave Qt's view of the keyboard on our window after it activated another
    // application's: the bus naming the window the dictation began in active again outweighs that view, unless the
    // press was in our own editable text.
    const auto busNamesWhereItBegan = [&] {
        if (!origin.atPress || !origin.atPress->accessible || !m_accessibleFocus)
            return false;
        const std::optional<AccessibleFocus::Focus> now = m_accessibleFocus(false);
        return now && now->sameWindow(*origin.atPress->accessible);
    };
    const bool selfInFront = frontId ? frontId == m_tracker.selfBundleID()
                                     : !front && QGuiApplication::focusWindow() != nullptr && !compositorNamesAnother()
            && (pinned || !busNamesWhereItBegan());
    if (pinned && target.kind == PasteTarget::Kind::pasteHere && selfInFront) {
        DestinationProbe::refocusSelf(m_tracker.pinnedFocus());
        if (const std::optional<DestinationProbe::CaretContext> caret = DestinationProbe::selfCaretContext(); caret
            && DictationSpacing::needsLeadingSpace(caret->surrounding, caret->cursor)
            && !delivered.startsWith(QLatin1Char(' ')))
            delivered.prepend(QLatin1Char(' '));
        if (DestinationProbe::insertAtSelfCaret(delivered)) {
            m_lastPaste.reset();
            MarrowbeckLog::write(QStringLiteral("paste: typed into our own editor at its caret"));
            done({PasteOutcome::Kind::pasted, frontId.value_or(m_tracker.selfBundleID().value_or(QString())),
                QString()});
            return;
        }
    }
    // Keys sent to ourselves through the desktop would have our own window read our own clipboard, which the
    // main thread then waits on; the desktop may even ask the user about it. The text stays on the clipboard.
    if (target.kind == PasteTarget::Kind::pasteHere && selfInFront) {
        m_lastPaste.reset();
        m_clipboard.leave(text);
        MarrowbeckLog::write(
            QStringLiteral("paste: our own window is in front, nothing posted, text is on the clipboard"));
        done(onClipboard(m_tracker.selfBundleID().value_or(QString()), ownWindowMessage()));
        return;
    }

    // A capture begun in another application's window pastes into that window or nowhere: not into another
    // window of the same application, not into whatever took the focus after it closed.
    const std::optional<QString> self = m_tracker.selfBundleID();
    const bool originElsewhere = origin.window && origin.bundleID && !origin.bundleID->isEmpty()
        && origin.bundleID != self && target.kind != PasteTarget::Kind::noTarget
        && (target.kind == PasteTarget::Kind::pasteHere || target.bundleID == *origin.bundleID);

    // Where the keys go, as far as the desktop tells it: a window, or the application with the keyboard.
    const auto windowPlace = [](const RunningApplication& application) {
        return application.window ? QStringLiteral("window:%1").arg(application.window)
                                  : QStringLiteral("application:") + PasteTargetTracker::bundleIdOf(application);
    };
    auto spacing = std::make_shared<Spacing>(Spacing {delivered, delivered, QString(), 0, false});
    if (originElsewhere) {
        spacing->place = QStringLiteral("window:%1").arg(origin.window);
        if (const std::optional<RunningApplication> application
            = originWindow(workspace, *origin.bundleID, origin.window))
            spacing->pid = application->pid;
    } else if (target.kind == PasteTarget::Kind::pasteHere && front) {
        spacing->place = windowPlace(*front);
        spacing->pid = front->pid;
    } else if (target.kind == PasteTarget::Kind::refocus) {
        if (const std::optional<RunningApplication> application
            = applicationFor(m_tracker, workspace, target.bundleID)) {
            spacing->place = windowPlace(*application);
            spacing->pid = application->pid;
        }
    } else if (target.kind == PasteTarget::Kind::pasteHere && m_focusedApplication) {
        if (const std::optional<QString> focused = m_focusedApplication())
            spacing->place = QStringLiteral("application:") + *focused;
    }
    m_spacing = spacing;
    m_clipboard.hold(delivered);
    // With the target in front already, the text before its caret is read on the next turn, within the wait before
    // the keys, so the read costs the paste no time; a target brought back first is read once it is in front.
    if (target.kind == PasteTarget::Kind::pasteHere
        && (!originElsewhere || isInFront(front, *origin.bundleID, origin.window)))
        QTimer::singleShot(0, this, [this, spacing] { setOff(*spacing); });
    done = [this, alive = QPointer<Paster>(this), spacing, done = std::move(done)](PasteOutcome outcome) {
        if (alive) {
            if (m_spacing == spacing)
                m_spacing.reset();
            if (outcome.pasted() && !spacing->place.isEmpty()) {
                m_lastPaste
                    = LastPaste {spacing->place, spacing->held, QDateTime::currentMSecsSinceEpoch(), focusMoves()};
            } else {
                m_lastPaste.reset();
                // Left for the user to paste wherever they like: as spoken, without the space meant for the field.
                if (!outcome.pasted())
                    m_clipboard.leave(spacing->spoken);
            }
        }
        done(std::move(outcome));
    };
    if (originElsewhere) {
        const QString originId = *origin.bundleID;
        if (isInFront(front, originId, origin.window)) {
            QTimer::singleShot(m_timing.inPlaceDelayMs, this, [this, originId, window = origin.window, done] {
                const std::optional<RunningApplication> now = m_tracker.workspace().frontmostApplication();
                if (!isInFront(now, originId, window)) {
                    MarrowbeckLog::write(QString::fromUtf8(frontChangedLine));
                    done(onClipboard(originId, frontChangedMessage()));
                    return;
                }
                post(&*now, originId, done);
            });
            return;
        }
        const std::optional<RunningApplication> application = originWindow(workspace, originId, origin.window);
        if (!application) {
            MarrowbeckLog::write(QString::fromUtf8(originGoneLine));
            done(onClipboard(originId, originGoneMessage()));
            return;
        }
        refocusThenPaste(*application, originId, origin.window, done);
        return;
    }

    switch (target.kind) {
    case PasteTarget::Kind::noTarget:
        MarrowbeckLog::write(QString::fromUtf8(noTargetLine));
        done(onClipboard(QString(), onClipboardMessage()));
        return;
    case PasteTarget::Kind::pasteHere:
        QTimer::singleShot(m_timing.inPlaceDelayMs, this, [this, front, frontId, done] {
            const QString destination = frontId.value_or(QString());
            if (!front) {
                // The front cannot be known here (no window manager, or a session that does not say).
                post(nullptr, destination, done);
                return;
            }
            const std::optional<RunningApplication> now = m_tracker.workspace().frontmostApplication();
            if (!now || !sameApplication(*now, *front)) {
                MarrowbeckLog::write(QString::fromUtf8(frontChangedLine));
                done(onClipboard(destination, frontChangedMessage()));
                return;
            }
            post(&*now, destination, done);
        });
        return;
    case PasteTarget::Kind::refocus:
        break;
    }

    const std::optional<RunningApplication> application = applicationFor(m_tracker, workspace, target.bundleID);
    if (!application) {
        MarrowbeckLog::write(
            QStringLiteral("paste: refocus -> %1 (not running, nothing posted, text is on the clipboard)")
                .arg(target.bundleID));
        done(onClipboard(target.bundleID, originGoneMessage()));
        return;
    }
    refocusThenPaste(*application, target.bundleID, 0, done);
}

void Paster::refocusThenPaste(const RunningApplication& application, const QString& bundleID, quint32 window,
    std::function<void(PasteOutcome)> done)
{
    MarrowbeckLog::write(QStringLiteral("paste: refocus -> ") + bundleID);
    m_tracker.workspace().activate(application);
    const QString name = application.localizedName.isEmpty() ? bundleID : application.localizedName;
    pollUntilFrontmostThenPaste(bundleID, name, window, QDateTime::currentMSecsSinceEpoch(), 0, std::move(done));
}

void Paster::pollUntilFrontmostThenPaste(const QString& bundleID, const QString& name, quint32 window,
    qint64 startedAtMs, int checksAlreadyMade, std::function<void(PasteOutcome)> done)
{
    const int delay = checksAlreadyMade == 0 ? m_timing.firstCheckMs : m_timing.checkEveryMs;
    QTimer::singleShot(delay, this, [=, this] {
        // Checked again here, just before the keys: they go out in this same turn of the event loop.
        const std::optional<RunningApplication> front = m_tracker.workspace().frontmostApplication();
        if (isInFront(front, bundleID, window)) {
            post(&*front, bundleID, done);
            return;
        }
        if (QDateTime::currentMSecsSinceEpoch() - startedAtMs < m_timing.giveUpMs) {
            pollUntilFrontmostThenPaste(bundleID, name, window, startedAtMs, checksAlreadyMade + 1, done);
            return;
        }
        MarrowbeckLog::write(QString::fromUtf8(neverFrontLine));
        done(onClipboard(bundleID, neverFrontMessage(name)));
    });
}

// The paste chord never goes out while the user holds a modifier: it would reach the target as another chord
// (right Alt held for the next dictation turns Ctrl+V into Alt+Ctrl+V, which pastes nothing).
void Paster::postOnceKeysAreFree(std::optional<RunningApplication> application, const QString& destination,
    qint64 startedAtMs, std::function<void(PasteOutcome)> done)
{
    QTimer::singleShot(m_timing.checkEveryMs, this, [=, this] {
        if (m_keys.userHoldsAModifier()) {
            if (QDateTime::currentMSecsSinceEpoch() - startedAtMs < m_timing.heldKeysLimitMs)
                return postOnceKeysAreFree(application, destination, startedAtMs, done);
            MarrowbeckLog::write(QStringLiteral("paste: a key stayed held, nothing posted, text is on the clipboard"));
            return done(onClipboard(destination, keyHeldMessage()));
        }
        if (application) {
            const std::optional<RunningApplication> now = m_tracker.workspace().frontmostApplication();
            if (!now || !sameApplication(*now, *application)) {
                MarrowbeckLog::write(QString::fromUtf8(frontChangedLine));
                return done(onClipboard(destination, frontChangedMessage()));
            }
            return postNow(&*now, destination, done);
        }
        postNow(nullptr, destination, done);
    });
}

// The desktop asks the user first: the paste waits without holding the event loop, then goes only where the
// dictation began, once that window has the keyboard back.
void Paster::postOnceAnswered(std::optional<RunningApplication> application, const QString& destination,
    qint64 answeredAtMs, std::function<void(PasteOutcome)> done)
{
    const qint64 waited = QDateTime::currentMSecsSinceEpoch() - answeredAtMs;
    if (application) {
        const std::optional<RunningApplication> now = m_tracker.workspace().frontmostApplication();
        if (now && sameApplication(*now, *application))
            return postNow(&*now, destination, done);
    } else if (m_tracksWindow) {
        if (!m_beganIn) {
            MarrowbeckLog::write(QStringLiteral(
                "paste: the window the dictation began in is unknown, nothing posted, text is on the clipboard"));
            return done(onClipboard(destination, unknownFocusMessage()));
        }
        if (!awayFromWhereItBegan())
            return postNow(nullptr, destination, done);
        // The keyboard has not moved since the desktop was asked: it asked nothing that took it, so nothing is to
        // come back to the window the dictation began in.
        if (m_focusMoves && focusMoves() == m_movesAtAsk) {
            MarrowbeckLog::write(QString::fromUtf8(frontChangedLine));
            return done(onClipboard(destination, frontChangedMessage()));
        }
    } else if (m_atPress) {
        const std::optional<QString> away = awayFromPress();
        if (!away) {
            // Read while another window had the keyboard, the target's text and role are read now it is back.
            if (m_spacing && !m_spacing->accessible) {
                m_spacing->decided = false;
                setOff(*m_spacing);
            }
            return postNow(nullptr, destination, done);
        }
        // What the press told cannot come back: the question's window closing changes nothing there.
        if (*away != frontChangedMessage())
            return done(onClipboard(destination, *away));
    } else if (m_focus && m_accessibleFocus) {
        const std::optional<AccessibleFocus::Focus> now = m_accessibleFocus(false);
        if (now && now->sameWindow(*m_focus)) {
            pressWindowSeenNow();
            // Read while another window had the keyboard, the target's text and role are read now it is back.
            if (m_spacing && !m_spacing->accessible) {
                m_spacing->decided = false;
                setOff(*m_spacing);
            }
            return postNow(nullptr, destination, done);
        }
    } else {
        if (waited >= m_timing.answerSettleMs)
            return postNow(nullptr, destination, done);
        QTimer::singleShot(m_timing.answerSettleMs - int(waited), this,
            [=, this] { postOnceAnswered(application, destination, answeredAtMs, done); });
        return;
    }
    if (waited >= m_timing.focusBackLimitMs) {
        MarrowbeckLog::write(QStringLiteral(
            "paste: after the desktop's question another application is in front, nothing posted, text is on the "
            "clipboard"));
        return done(onClipboard(destination, frontChangedMessage()));
    }
    if (!m_waitingForKeyboard) {
        m_waitingForKeyboard = true;
        emit keyboardAwaited();
    }
    QTimer::singleShot(
        m_timing.checkEveryMs, this, [=, this] { postOnceAnswered(application, destination, answeredAtMs, done); });
}

void Paster::post(
    const RunningApplication* application, const QString& destination, std::function<void(PasteOutcome)> done)
{
    // A target brought back to the front is read now that it is there.
    if (m_spacing && !m_spacing->decided)
        setOff(*m_spacing);
    if (m_keys.isAvailable() && m_keys.awaitsAnswer()) {
        MarrowbeckLog::write(QStringLiteral("paste: waits for the desktop's answer"));
        m_waiting = true;
        m_movesAtAsk = focusMoves();
        emit deliveryWaiting();
        const std::optional<RunningApplication> front
            = application ? std::optional<RunningApplication>(*application) : std::nullopt;
        const qint64 askedAtMs = QDateTime::currentMSecsSinceEpoch();
        m_keys.whenReady([this, alive = QPointer<Paster>(this), front, destination, done, askedAtMs](bool answeredNow) {
            if (!alive)
                return;
            m_waiting = false;
            if (answeredNow)
                MarrowbeckLog::write(QStringLiteral("paste: the desktop answered after %1 ms")
                                         .arg(QDateTime::currentMSecsSinceEpoch() - askedAtMs));
            // Refused or unanswered: the keys say so, or the next way goes.
            if (!answeredNow || !m_keys.isAvailable() || m_keys.awaitsAnswer())
                return postNow(front ? &*front : nullptr, destination, done);
            m_answeredAtMs = QDateTime::currentMSecsSinceEpoch();
            postOnceAnswered(front, destination, *m_answeredAtMs, done);
        });
        return;
    }
    // Asked while the question was open and waiting behind another: checked as that one was, against where it was
    // spoken.
    if ((m_focus || m_atPress) && m_answeredAtMs && m_keys.isAvailable()) {
        postOnceAnswered(application ? std::optional<RunningApplication>(*application) : std::nullopt, destination,
            *m_answeredAtMs, std::move(done));
        return;
    }
    postNow(application, destination, std::move(done));
}

void Paster::postNow(
    const RunningApplication* application, const QString& destination, std::function<void(PasteOutcome)> done)
{
    if (m_keys.isAvailable() && m_keys.userHoldsAModifier()) {
        MarrowbeckLog::write(QStringLiteral("paste: a modifier key is held, the paste keys wait for its release"));
        emit waitsForKeyRelease();
        postOnceKeysAreFree(application ? std::optional<RunningApplication>(*application) : std::nullopt, destination,
            QDateTime::currentMSecsSinceEpoch(), std::move(done));
        return;
    }
    if (!m_keys.isAvailable()) {
        done(onClipboard(destination, m_keys.unavailableReason()));
        return;
    }
    // A clipboard the desktop did not take would paste whatever it held before.
    if (!m_clipboard.confirmed()) {
        MarrowbeckLog::write(QStringLiteral("paste: the desktop did not take the clipboard, nothing posted"));
        done(onClipboard(destination, ClipboardHandoff::unconfirmedMessage()));
        return;
    }
    if (!application) {
        if (const std::optional<QString> away = awayFromWhereItBegan()) {
            MarrowbeckLog::write(QStringLiteral(
                "paste: the window the dictation began in does not have the keyboard, nothing posted, text is on the "
                "clipboard"));
            done(onClipboard(destination, *away));
            return;
        }
    }
    // With no front window known, the compositor's focused window says which application takes the keys: a
    // terminal there never gets Ctrl+V, which it reads as a control character.
    QString className = application ? application->bundleId : QString();
    if (!application && m_focusedApplication) {
        className = m_focusedApplication().value_or(QString());
        if (className.isEmpty()) {
            MarrowbeckLog::write(
                QStringLiteral("paste: the desktop did not say which window has the focus, nothing posted"));
            done(onClipboard(destination, unknownFocusMessage()));
            return;
        }
    }
    // KWin's word has it over an Xwayland window list, which names Plasma's desktop like any window.
    const bool desktopActive = className == QLatin1String(KWinActiveWindow::desktopShell)
        || (application && m_focusedApplication
            && m_focusedApplication() == QLatin1String(KWinActiveWindow::desktopShell));
    if (desktopActive) {
        MarrowbeckLog::write(QStringLiteral("paste: the desktop or a panel has the focus, nothing posted"));
        done(onClipboard(destination, desktopFocusedMessage()));
        return;
    }
    const SyntheticKeys::PasteChord chord = chordFor(className);
    // Shift+Insert pastes the selection: one we cannot hold would paste whatever the user selected last.
    if (chord == SyntheticKeys::PasteChord::shiftInsert && !m_clipboard.holdOnSelectionToo()) {
        MarrowbeckLog::write(QStringLiteral(
            "paste: the selection Shift+Insert pastes cannot be held here, nothing posted, text is on the clipboard"));
        done(onClipboard(destination, noSelectionMessage()));
        return;
    }
    if (const std::optional<QString> error = m_keys.postPaste(chord)) {
        ErrorReporter::report(ErrorArea::paste, QStringLiteral("paste_keys_failed"),
            QStringLiteral("paste: could not post the paste keys, nothing was posted"));
        done(onClipboard(destination, onClipboardMessage()));
        return;
    }
    // Pasted only once the target has read the text: keys it ignored paste nothing.
    QPointer<Paster> self(this);
    auto told = std::make_shared<bool>(false);
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(&m_clipboard, &ClipboardHandoff::textRead, this, [=] {
        QObject::disconnect(*connection);
        if (!*told) {
            *told = true;
            done({PasteOutcome::Kind::pasted, destination, QString()});
        }
    });
    const QString name = application && !application->localizedName.isEmpty() ? application->localizedName
        : !destination.isEmpty()                                              ? destination
                                                                              : className;
    m_clipboard.restoreAfterRead(m_timing.clipboardReadLimitMs, [=, delivery = m_deliveries](bool restored) {
        QObject::disconnect(*connection);
        if (!self)
            return;
        // Told of this paste only while no later one began (the next one's clipboard may end this one's wait).
        if (self->m_deliveries == delivery)
            self->m_restored = restored;
        const bool read = self->m_clipboard.readCount() > 0;
        if (!read)
            MarrowbeckLog::write(QStringLiteral("paste: the clipboard was not read in time, the text is left on it"));
        if (!*told) {
            *told = true;
            if (read)
                done({PasteOutcome::Kind::pasted, destination, QString()});
            else
                done(onClipboard(destination, notReadMessage(name)));
        }
    });
}

} // namespace tollvane
