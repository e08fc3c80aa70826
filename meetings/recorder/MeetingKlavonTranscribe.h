#pragma once
#include "speech/DecodedSegment.h"
#include "speech/MeetingHallucinationFilter.h"
#include "speech/SilenceGate.h"
#include "speech/Transcriber.h"
#include "speech/TranscriptionEngine.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace tollvane {

class KlavonInProcessEngine;

// Every piece of meeting audio decoded goes through here: the in-house engine first on the speech the gate found,
// the recognizer on the whole samples when it gives nothing, or the recognizer alone.
struct MeetingKlavonTranscribe {
    struct Steps {
        std::function<SilenceGate::Plan(const std::vector<float>&)> gate;
        std::function<std::optional<QString>(const std::vector<float>&)> klavon; // nothing: no usable text
        std::function<QList<DecodedSegment>()> whisper; // decodes the whole samples
        std::function<void(const QString&)> log;
    };
    struct Outcome {
        QList<DecodedSegment> segments;
        QList<MeetingHallucinationFilter::Rule> suppressed;
    };

    static QList<DecodedSegment> transcribe(const std::vector<float>& samples, TranscriptionEngine engine,
        bool chunkWasHardCut, const QString& label, const Steps& steps, const MeetingSegmentChecks& checks);
    // The in-house engine's plain text as one filtered segment over the slice.
    static Outcome segments(
        const QString& text, const std::vector<float>& slice, bool chunkWasHardCut, const MeetingSegmentChecks& checks);
};

// The route of one decode, built from the recorder's engine settings at that moment.
struct MeetingDecodeRoute {
    Transcriber* transcriber = nullptr;
    std::optional<QString> meetingModel;
    TranscriptionEngine meetingEngine = TranscriptionEngine::whisper;
    KlavonInProcessEngine* klavonEngine = nullptr;
    const MeetingSegmentChecks* checks = nullptr;
    std::function<void(const QString&)> log;
    bool provisional = false; // a live preview's decode, which the chunk's drain replaces

    QList<DecodedSegment> segments(
        const std::vector<float>& samples, MeetingAudioPath path, bool chunkWasHardCut, const QString& label) const;
};

} // namespace tollvane
