#include "platform/recognizer/PocketsphinxStreamDecoder.h"

#include "platform/recognizer/ChannelEstimate.h"
#include "platform/recognizer/PocketsphinxRecognizer.h"
#include "platform/recognizer/SearchBounds.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <mutex>

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/feat.h>

namespace tollvane {

namespace {

ps_decoder_t* ps(void* decoder)
{
    return static_cast<ps_decoder_t*>(decoder);
}

// The rate the acoustic model was trained at, from its feature parameters; the package's model names none.
int modelRate(const QString& acousticFolder)
{
    QFile params(QDir(acousticFolder).filePath(QStringLiteral("feat.params")));
    if (!params.open(QIODevice::ReadOnly))
        return 16000;
    static const QRegularExpression rate(
        QStringLiteral("^-samprate\\s+([0-9.]+)"), QRegularExpression::MultilineOption);
    const auto match = rate.match(QString::fromUtf8(params.readAll()));
    const int value = match.hasMatch() ? int(match.captured(1).toDouble()) : 0;
    return value > 0 ? value : 16000;
}

} // namespace

Result<std::unique_ptr<PocketsphinxStreamDecoder>, RecognizerError> PocketsphinxStreamDecoder::load(
    const QString& modelName, const QString& modelRoot)
{
    using R = Result<std::unique_ptr<PocketsphinxStreamDecoder>, RecognizerError>;
    const QString root = modelRoot.isEmpty() ? PocketsphinxRecognizer::defaultModelRoot() : modelRoot;
    const auto files = modelName.contains(QLatin1Char('/')) || modelName == QLatin1String("..")
        ? std::nullopt
        : PocketsphinxRecognizer::resolveModel(QDir(root).filePath(modelName));
    if (!files)
        return R::failure({RecognizerError::Kind::modelNotFound,
            QStringLiteral("no pocketsphinx model \"%1\" in %2").arg(modelName, root)});
    static std::once_flag quiet;
    std::call_once(quiet, [] { err_set_logfp(nullptr); });
    const int rate = modelRate(files->acoustic);
    const QByteArray hmm = files->acoustic.toUtf8();
    const QByteArray lm = files->languageModel.toUtf8();
    const QByteArray dict = files->dictionary.toUtf8();
    const QByteArray samprate = QByteArray::number(rate);
    cmd_ln_t* cmd = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
        dict.constData(), "-samprate", samprate.constData(), "-remove_silence", "yes", static_cast<char*>(nullptr));
    if (!cmd)
        return R::failure({RecognizerError::Kind::loadFailed, QStringLiteral("pocketsphinx rejected the model paths")});
    ps_decoder_t* decoder = ps_init(cmd);
    if (!decoder) {
        cmd_ln_free_r(cmd);
        return R::failure({RecognizerError::Kind::loadFailed, QStringLiteral("pocketsphinx could not load the model")});
    }
    return R::ok(std::unique_ptr<PocketsphinxStreamDecoder>(new PocketsphinxStreamDecoder(cmd, decoder, rate)));
}

PocketsphinxStreamDecoder::PocketsphinxStreamDecoder(void* config, void* decoder, int rate)
    : m_config(config)
    , m_decoder(decoder)
    , m_rate(rate)
{
    const int frameRate = int(cmd_ln_int32_r(static_cast<cmd_ln_t*>(config), "-frate"));
    m_frameRate = frameRate > 0 ? frameRate : 100;
    // Its text is a preview, which the chunk's decode replaces: it searches with the preview's bound.
    if (addBoundedSearch(
            static_cast<cmd_ln_t*>(config), ps(decoder), loadedSearch(ps(decoder)), "preview", kPreviewSearch))
        ps_set_search(ps(decoder), "preview");
}

PocketsphinxStreamDecoder::~PocketsphinxStreamDecoder()
{
    if (m_started)
        ps_end_utt(ps(m_decoder));
    ps_free(ps(m_decoder));
    cmd_ln_free_r(static_cast<cmd_ln_t*>(m_config));
}

bool PocketsphinxStreamDecoder::startUtterance()
{
    if (m_started)
        ps_end_utt(ps(m_decoder));
    m_started = false;
    m_heardSpeech = false;
    m_inUtterance = true;
    if (!m_seeded) {
        // On the model's own channel estimate the bounded search loses a fresh lane's first words.
        m_held.clear();
        m_estimate = std::make_unique<ChannelEstimate>(ps_get_fe(ps(m_decoder)));
        return true;
    }
    m_started = ps_start_utt(ps(m_decoder)) >= 0;
    m_inUtterance = m_started;
    return m_inUtterance;
}

// Seeds the estimate from the held audio, opens the utterance and decodes what was held.
bool PocketsphinxStreamDecoder::startHeld()
{
    ps_decoder_t* decoder = ps(m_decoder);
    const std::optional<std::vector<mfcc_t>> mean = m_estimate->finish();
    m_estimate.reset();
    m_seeded = true;
    // The estimate ran the front end; the decoder's stream starts after it, so its noise tracking starts fresh.
    m_started = ps_start_stream(decoder) >= 0;
    if (m_started && mean)
        cmn_live_set(ps_get_feat(decoder)->cmn_struct, mean->data());
    m_started = m_started && ps_start_utt(decoder) >= 0;
    m_inUtterance = m_started;
    const std::vector<int16_t> held = std::move(m_held);
    m_held.clear();
    return m_started && feed(held);
}

bool PocketsphinxStreamDecoder::feed(std::span<const int16_t> samples)
{
    if (samples.empty())
        return true;
    if (ps_process_raw(ps(m_decoder), samples.data(), samples.size(), FALSE, FALSE) < 0)
        return false;
    if (ps_get_in_speech(ps(m_decoder)))
        m_heardSpeech = true;
    return true;
}

bool PocketsphinxStreamDecoder::process(std::span<const int16_t> samples)
{
    if (!m_inUtterance)
        return false;
    if (m_started)
        return feed(samples);
    m_held.insert(m_held.end(), samples.begin(), samples.end());
    m_estimate->add(samples);
    // A second of voice, as the whole-buffer decode holds, and at most kMaxHeldSeconds of audio held back. Held
    // audio without voice is dropped and the wait starts again: the decoder would find no word in it.
    if (m_estimate->frames() >= m_frameRate)
        return startHeld();
    if (m_held.size() >= size_t(ChannelEstimate::kMaxHeldSeconds * m_rate)) {
        if (m_estimate->frames() > 0)
            return startHeld();
        m_held.clear();
        m_estimate = std::make_unique<ChannelEstimate>(ps_get_fe(ps(m_decoder)));
    }
    return true;
}

QString PocketsphinxStreamDecoder::hypothesis()
{
    int32 score = 0;
    const char* hyp = m_started ? ps_get_hyp(ps(m_decoder), &score) : nullptr;
    return hyp ? QString::fromUtf8(hyp).simplified() : QString();
}

bool PocketsphinxStreamDecoder::utteranceEnded()
{
    return m_started && m_heardSpeech && !ps_get_in_speech(ps(m_decoder));
}

QString PocketsphinxStreamDecoder::endUtterance()
{
    if (!m_inUtterance)
        return {};
    if (!m_started && !m_held.empty())
        startHeld();
    m_inUtterance = false;
    if (!m_started)
        return {};
    ps_end_utt(ps(m_decoder));
    m_started = false;
    int32 score = 0;
    const char* hyp = ps_get_hyp(ps(m_decoder), &score);
    return hyp ? QString::fromUtf8(hyp).simplified() : QString();
}

} // namespace tollvane
