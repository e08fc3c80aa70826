#pragma once
#include "dictation/delivery/PasteDecision.h"
#include "platform/paste/AccessibleFocus.h"
#include "services/PrefsTypes.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// Where the text of a capture goes: pasted into the front application, or (quick capture) into the vault.
enum class CaptureDestination { paste, vault };

// How a finished dictation is delivered.
enum class CaptureCompletionPlan {
    paste, // paste it; filing afterwards follows "saveToVault"
    archiveToVault, // quick capture with a vault folder: filed, never pasted
    historyOnlyNoVault, // quick capture without a vault folder: the history only
};

struct CaptureCompletionPlans {
    static CaptureCompletionPlan decide(CaptureDestination destination, const std::optional<QString>& vaultFolderPath);
};

// The account of one finished dictation, handed from delivery to its telemetry and archive.
struct DictationCompletionContext {
    QDateTime t0;
    qint64 totalMs = 0;
    qint64 transcribeMs = 0;
    qint64 rawChars = 0;
    QString rawTranscript;
    std::optional<qint64> cleanMs;
    std::optional<qint64> cleanedChars;
    std::optional<qint64> cleanWindows;
    std::optional<qint64> earlyWindows;
    qint64 chunkCount = 0;
    bool fellBack = false;
    QString authMode;
    QString cleanupModel;
    bool providerUnreachable = false;
    bool providerRan = false;
    QString reportedProvider;
    QString text;
    std::optional<DestinationRaw> destination;
    CaptureCompletionPlan plan = CaptureCompletionPlan::paste;
    CleanupIntensity intensity = CleanupIntensity::standard;
    CleanupTone tone = CleanupTone::standard;
    std::optional<QString> cleanupSkipReason;
    std::optional<qint64> cleanLoadMs;
    std::optional<qint64> cleanPromptEvalMs;
    std::optional<qint64> cleanEvalMs;
};

// Where the desktop names no window with the keyboard (GNOME on Wayland): what could be told of it at a dictation's
// press. The keys go only while the same is told again; where it named no window, nowhere.
struct FocusAtPress {
    bool read = false; // false: the press's read had not come back
    bool busAnswered = false; // the accessibility bus answered: no `accessible` is no accessible window active
    std::optional<AccessibleFocus::Focus> accessible; // the window the bus named active
    quint32 x11Window = 0; // Xwayland's active window, an X11 program's; 0 none
    bool ownX11Window = false; // that window is one of ours

    bool namesAWindow() const { return accessible || (x11Window && !ownX11Window); }
};

// What the dictation controller knows of the session being finished: the fields delivery reads.
struct DictationSessionFacts {
    QString dictationSessionID;
    std::optional<QString> captureStartBundleID; // the application in front when the capture started
    quint32 captureStartWindow = 0; // its top-level window; 0 unknown
    CaptureDestination captureDestination = CaptureDestination::paste;
    QStringList glossaryTerms;
    std::optional<QDateTime> recordingStartedAt;
    // The key press that began it: the window with the keyboard then is the one the dictation is for.
    std::optional<QDateTime> pressedAt;
    // Where the desktop names no window: what could be told at the press of the window with the keyboard.
    std::optional<FocusAtPress> focusAtPress;
    std::optional<QDateTime> lastKeyReleaseAt;
    bool microphoneLost = false; // the capture ended early because the input device went away
};

// What delivery shows the user: the controller's status text and the floating dictation bar.
class DictationFeedback {
public:
    enum class BarState { idle, transcribing, cleaning, captured, attention };
    virtual ~DictationFeedback() = default;
    virtual void setStatus(const QString& status) = 0;
    virtual void setBar(BarState state, const QString& text) = 0;
    // The bar-stage timing line ("dictation hud: <stage> at <n>ms since release").
    virtual void logHudStage(const QString& stage) = 0;
    // The bar's badge that says the dictation stays on this machine.
    virtual bool localBadge() const = 0;
    virtual void setLocalBadge(bool on) = 0;
};

// Whole milliseconds between two instants, truncated toward zero.
qint64 wholeMsBetween(const QDateTime& from, const QDateTime& to);
// Characters as a reader counts them (grapheme clusters).
qint64 characterCount(const QString& text);

} // namespace tollvane
