#pragma once
#include "platform/recognizer/SpeechRecognizer.h"

#include <QString>
#include <memory>
#include <mutex>
#include <optional>

namespace tollvane {

class Transcriber;

// The running capture decoded while it is recorded, for a recognizer that takes audio as it arrives (the packaged
// one): feed() hands the recognizer what the microphone recorded since the last call, so that when the user lets
// go only the last block and the result remain. finish() ends the utterance at a sample and gives its text as
// Transcriber::decodeChunk gives it for that stretch; unless it was the last, the next utterance begins there.
//
// As the silence gate trims a buffer, samples are held back until the first window loud enough to be speech,
// and fed from one second before it. An utterance is fed at most `feedAhead` samples past its start before
// finish() says where it ends, so that a chunk cut in the last stretch before the limit can still be honoured.
//
// Thread rule: any thread; m_mutex serializes feed() and finish(). The recognizer's other decodes wait while an
// utterance is open.
class LiveDecode {
public:
    LiveDecode(
        Transcriber& transcriber, std::shared_ptr<RecognizerPipeline> pipeline, qsizetype from, qsizetype feedAhead);
    ~LiveDecode();
    LiveDecode(const LiveDecode&) = delete;
    LiveDecode& operator=(const LiveDecode&) = delete;

    // Feeds what was recorded since the last call, up to the utterance's limit.
    void feed();
    // The text of start()..<end: "" when it held no speech or 0.1 s or less, none when the decode failed (the
    // caller may decode the stretch whole). After a failure or with `last` the live decode is over.
    std::optional<QString> finish(qsizetype end, const QString& label, bool last);
    // Ends the live decode with no result; the recognizer is free at once.
    void abandon();
    // Where the open utterance begins, and the samples of it handed to the recognizer so far.
    qsizetype start() const;
    qsizetype fed() const;
    bool isOver() const;

private:
    void feedLocked(qsizetype to);
    void openLocked();

    Transcriber& m_transcriber;
    const std::shared_ptr<RecognizerPipeline> m_pipeline;
    const qsizetype m_feedAhead;
    mutable std::mutex m_mutex;
    std::unique_ptr<RecognizerStream> m_stream;
    qsizetype m_start = 0; // the utterance's first sample
    qsizetype m_scanned = 0; // samples looked at for speech, from m_start, in whole gate windows
    qsizetype m_fedTo = -1; // the next sample to feed; -1 until speech is heard
    bool m_failed = false;
    bool m_over = false;
};

} // namespace tollvane
