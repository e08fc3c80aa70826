#include "platform/recognizer/PocketsphinxStreamDecoder.h"

#include "platform/recognizer/PocketsphinxRecognizer.h"
#include "platform/recognizer/SearchBounds.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <mutex>

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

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
    if (const char* full = ps_get_search(ps(decoder)))
        m_boundedSearch
            = addBoundedSearch(static_cast<cmd_ln_t*>(config), ps(decoder), full, "preview", kPreviewSearch);
}

PocketsphinxStreamDecoder::~PocketsphinxStreamDecoder()
{
    if (m_inUtterance)
        ps_end_utt(ps(m_decoder));
    ps_free(ps(m_decoder));
    cmd_ln_free_r(static_cast<cmd_ln_t*>(m_config));
}

bool PocketsphinxStreamDecoder::startUtterance()
{
    if (m_inUtterance)
        ps_end_utt(ps(m_decoder));
    m_heardSpeech = false;
    // Its text is a preview, which the chunk's decode replaces: it searches with the preview's bound once an
    // utterance has taught the channel estimate this lane's sound. On the model's own estimate the bound loses
    // the first words.
    if (m_boundedSearch && m_utterances == 1)
        ps_set_search(ps(m_decoder), "preview");
    m_inUtterance = ps_start_utt(ps(m_decoder)) >= 0;
    return m_inUtterance;
}

bool PocketsphinxStreamDecoder::process(std::span<const int16_t> samples)
{
    if (!m_inUtterance)
        return false;
    if (samples.empty())
        return true;
    if (ps_process_raw(ps(m_decoder), samples.data(), samples.size(), FALSE, FALSE) < 0)
        return false;
    if (ps_get_in_speech(ps(m_decoder)))
        m_heardSpeech = true;
    return true;
}

QString PocketsphinxStreamDecoder::hypothesis()
{
    int32 score = 0;
    const char* hyp = m_inUtterance ? ps_get_hyp(ps(m_decoder), &score) : nullptr;
    return hyp ? QString::fromUtf8(hyp).simplified() : QString();
}

bool PocketsphinxStreamDecoder::utteranceEnded()
{
    return m_inUtterance && m_heardSpeech && !ps_get_in_speech(ps(m_decoder));
}

QString PocketsphinxStreamDecoder::endUtterance()
{
    if (!m_inUtterance)
        return {};
    ps_end_utt(ps(m_decoder));
    m_inUtterance = false;
    ++m_utterances;
    int32 score = 0;
    const char* hyp = ps_get_hyp(ps(m_decoder), &score);
    return hyp ? QString::fromUtf8(hyp).simplified() : QString();
}

} // namespace tollvane
