#pragma once
#include "platform/windows/SyntheticKeys.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QList>
#include <QTimer>
#include <functional>
#include <vector>

namespace tollvane::test {

// Paste keys that record what was posted (where no X server takes them), and can be made to fail.
class RecordingKeys final : public SyntheticKeys {
public:
    bool isAvailable() const override { return available; }
    QString unavailableReason() const override { return available ? QString() : reason; }
    std::optional<QString> postPaste(PasteChord chord) override
    {
        if (!available)
            return reason;
        if (failure)
            return failure;
        posted.append(chord);
        if (onPost)
            onPost(chord);
        // The target answers the keys by reading the clipboard, on a later turn as another program would.
        if (targetReads)
            QTimer::singleShot(5, [] { (void)QGuiApplication::clipboard()->text(); });
        return std::nullopt;
    }
    // With `asks`, the desktop asks the user before the first keys, as the remote-desktop portal does.
    bool awaitsAnswer() const override { return asks; }
    void whenReady(std::function<void(bool)> ready) override
    {
        if (!asks)
            return ready(false);
        waiting.push_back(std::move(ready));
    }
    // The user answers the desktop's question: the waiting pastes go on, in the order they asked.
    void answer()
    {
        asks = false;
        const std::vector<std::function<void(bool)>> told = std::move(waiting);
        waiting.clear();
        for (const auto& ready : told)
            ready(true);
    }

    bool asks = false;
    std::vector<std::function<void(bool)>> waiting;
    bool available = true;
    QString reason = QStringLiteral("no keys here");
    std::optional<QString> failure;
    QList<PasteChord> posted;
    std::function<void(PasteChord)> onPost;
    bool targetReads = true;
};

} // namespace tollvane::test

#include "dictation/delivery/DictationDelivery.h"
#include "dictation/delivery/StopAndProcess.h"

#include <QStringList>

namespace tollvane::test {

// The status and the bar as the user would see them, and the stage lines.
class RecordingFeedback final : public DictationFeedback {
public:
    void setStatus(const QString& text) override { statuses.append(text); }
    void setBar(BarState state, const QString& text) override { bar.append({state, text}); }
    void logHudStage(const QString& stage) override { stages.append(stage); }
    bool localBadge() const override { return badge; }
    void setLocalBadge(bool on) override { badge = on; }
    QString status() const { return statuses.value(statuses.size() - 1); }

    QStringList statuses;
    QList<std::pair<BarState, QString>> bar;
    QStringList stages;
    bool badge = true;
};

// A stopped capture whose finalized transcript the test chooses.
class ScriptedCapture final : public StoppedCapture {
public:
    void finalizeTranscript(std::function<void(Finalized)> done) override
    {
        ++finalizeCalls;
        done(finalized);
    }
    DictationSessionFacts sessionFacts() const override { return facts; }
    void markKeyRelease(const QDateTime& at) override { facts.lastKeyReleaseAt = at; }
    void setRecording(bool on) override { recording = on; }
    void setProcessing(bool on) override { processing = on; }
    void discardOrRetainEmptyCapture() override { ++discarded; }
    void cancelLocalWarmTask() override { ++warmCancelled; }
    bool noVoiceDetected() const override { return noVoice; }
    EarlyCleanupSession* earlyCleanup() override { return early; }

    Finalized finalized;
    DictationSessionFacts facts;
    bool recording = true;
    bool processing = false;
    int finalizeCalls = 0;
    int discarded = 0;
    int warmCancelled = 0;
    bool noVoice = false;
    EarlyCleanupSession* early = nullptr;
};

} // namespace tollvane::test
