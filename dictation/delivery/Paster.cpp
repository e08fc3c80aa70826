#include "dictation/delivery/Paster.h"

#include "diagnostics/ErrorReporter.h"
#include "diagnostics/MarrowbeckLog.h"
#include "platform/paste/ClipboardHandoff.h"
#include "platform/paste/PasteChords.h"
#include "platform/paste/SessionPasteKeys.h"

#include <QDateTime>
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

} // namespace

QString Paster::onClipboardMessage()
{
    return QStringLiteral("The text is on the clipboard: paste it with Ctrl+V.");
}

Paster::Paster(PasteTargetTracker& tracker, SyntheticKeys& keys, ClipboardHandoff& clipboard, Timing timing)
    : m_tracker(tracker)
    , m_keys(keys)
    , m_clipboard(clipboard)
    , m_timing(timing)
{
}

Paster& Paster::shared()
{
    static std::unique_ptr<SyntheticKeys> keys = SessionPasteKeys::create();
    static ClipboardHandoff clipboard;
    static Paster paster(PasteTargetTracker::shared(), *keys, clipboard);
    return paster;
}

PasteOutcome Paster::onClipboard(const QString& destination, const QString& message)
{
    return {PasteOutcome::Kind::onClipboard, destination, message};
}

void Paster::paste(
    const QString& text, const std::optional<QString>& capturedInBundleID, std::function<void(PasteOutcome)> done)
{
    if (!done)
        done = [](PasteOutcome) {};
    m_restored.reset();
    m_clipboard.hold(text);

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
        = PasteDecision::decide(capturedInBundleID, frontId, m_tracker.selfBundleID(), lastId, pinned);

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
                done(onClipboard(destination, onClipboardMessage()));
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
        done(onClipboard(target.bundleID, onClipboardMessage()));
        return;
    }
    MarrowbeckLog::write(QStringLiteral("paste: refocus -> ") + target.bundleID);
    workspace.activate(*application);
    pollUntilFrontmostThenPaste(*application, target.bundleID, QDateTime::currentMSecsSinceEpoch(), 0, done);
}

void Paster::pollUntilFrontmostThenPaste(const RunningApplication& application, const QString& bundleID,
    qint64 startedAtMs, int checksAlreadyMade, std::function<void(PasteOutcome)> done)
{
    const int delay = checksAlreadyMade == 0 ? m_timing.firstCheckMs : m_timing.checkEveryMs;
    QTimer::singleShot(delay, this, [=, this] {
        const std::optional<RunningApplication> front = m_tracker.workspace().frontmostApplication();
        if (front && !front->bundleId.isEmpty() && PasteTargetTracker::bundleIdOf(*front) == bundleID) {
            post(&*front, bundleID, done);
            return;
        }
        if (QDateTime::currentMSecsSinceEpoch() - startedAtMs < m_timing.giveUpMs) {
            pollUntilFrontmostThenPaste(application, bundleID, startedAtMs, checksAlreadyMade + 1, done);
            return;
        }
        MarrowbeckLog::write(QString::fromUtf8(neverFrontLine));
        done(onClipboard(bundleID, onClipboardMessage()));
    });
}

void Paster::post(
    const RunningApplication* application, const QString& destination, std::function<void(PasteOutcome)> done)
{
    if (!m_keys.isAvailable()) {
        done(onClipboard(destination, m_keys.unavailableReason()));
        return;
    }
    const SyntheticKeys::PasteChord chord = PasteChords::chordFor(application ? application->bundleId : QString());
    if (const std::optional<QString> error = m_keys.postPaste(chord)) {
        ErrorReporter::report(ErrorArea::paste, QStringLiteral("paste_keys_failed"),
            QStringLiteral("paste: could not post the paste keys, nothing was posted"));
        done(onClipboard(destination, onClipboardMessage()));
        return;
    }
    done({PasteOutcome::Kind::pasted, destination, QString()});
    QPointer<Paster> self(this);
    m_clipboard.restoreAfterRead(m_timing.clipboardReadLimitMs, [self](bool restored) {
        if (!self)
            return;
        self->m_restored = restored;
        if (!restored)
            MarrowbeckLog::write(QStringLiteral("paste: the clipboard was not read in time, the text is left on it"));
    });
}

} // namespace tollvane
