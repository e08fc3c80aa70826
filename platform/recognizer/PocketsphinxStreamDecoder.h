#pragma once
#include "foundation/Result.h"
#include "platform/recognizer/SpeechPreviewSession.h"
#include "platform/recognizer/SpeechRecognizer.h"

namespace tollvane {

class ChannelEstimate;

// The packaged pocketsphinx as a streaming recognizer for the live preview: a decoder of its own (so it never waits
// for the meeting's final decodes), its hypothesis after every block, and an utterance ended by the decoder's own
// speech-to-silence detection. Its first utterance waits for a second of sound to seed the channel estimate, as a
// whole-buffer decode does; the ones after carry the estimate on. The rate is the acoustic model's ("-samprate" in its
// feat.params, 16 kHz when it says none). The installed locales are the model folders' names.
class PocketsphinxStreamDecoder final : public PreviewStreamDecoder {
public:
    static Result<std::unique_ptr<PocketsphinxStreamDecoder>, RecognizerError> load(
        const QString& modelName, const QString& modelRoot = {});
    ~PocketsphinxStreamDecoder() override;

    int sampleRate() const override { return m_rate; }
    bool startUtterance() override;
    bool process(std::span<const int16_t> samples) override;
    QString hypothesis() override;
    bool utteranceEnded() override;
    QString endUtterance() override;

private:
    PocketsphinxStreamDecoder(void* config, void* decoder, int rate);
    bool feed(std::span<const int16_t> samples);
    bool startHeld();
    void* m_config;
    void* m_decoder;
    int m_rate;
    int m_frameRate; // of the acoustic features, a second's worth of frames
    bool m_inUtterance = false; // between startUtterance and endUtterance
    bool m_started = false; // the decoder's utterance is open: the first one opens once its estimate is seeded
    bool m_heardSpeech = false;
    bool m_seeded = false;
    std::unique_ptr<ChannelEstimate> m_estimate; // of the first utterance, until it opens
    std::vector<int16_t> m_held; // the first utterance's audio until then
};

} // namespace tollvane
