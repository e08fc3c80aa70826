#include "dictation/controller/WhisperModelOffer.h"

#include "diagnostics/MarrowbeckLog.h"
#include "dictation/bar/MarrowbeckBar.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"
#include "speech/ModelCatalog.h"
#include "speech/Transcriber.h"
#include "speech/WhisperModelDownload.h"

namespace tollvane {

WhisperModelOffer::WhisperModelOffer(MarrowbeckBar& bar, Transcriber& transcriber, UserDefaults& defaults,
    QString storeRoot, QNetworkAccessManager* network, QObject* parent)
    : QObject(parent)
    , m_bar(bar)
    , m_transcriber(transcriber)
    , m_defaults(defaults)
    , m_storeRoot(std::move(storeRoot))
    , m_download(network)
{
    connect(&m_download, &ModelDownload::progress, this, &WhisperModelOffer::progress);
    connect(&m_download, &ModelDownload::finished, this, &WhisperModelOffer::finished);
}

QString WhisperModelOffer::offeredKey(const QString& modelId)
{
    return QStringLiteral("whisperDownloadOffered.") + modelId;
}

QString WhisperModelOffer::offerText(const QString& displayName, int megabytes)
{
    return QStringLiteral("Punctuation with %1 (%2 MB)").arg(displayName).arg(megabytes);
}

void WhisperModelOffer::dictationEnded()
{
    // Once a launch: a dictation over an unanswered offer does not bring it back after every later one.
    if (m_download.isRunning() || m_waitForIdle || m_shown)
        return;
    const QString id = Prefs::model();
    const std::optional<WhisperModel> model = ModelCatalog::model(id);
    // Only while the packaged recognizer stands in for the chosen model, and once.
    if (!model || !m_transcriber.packagedRecognizerFor(id) || m_defaults.boolean(offeredKey(id)))
        return;
    const ModelDownloadRequest request = WhisperModelDownload::request(*model, m_defaults, m_storeRoot);
    if (request.expectedBytes <= 0 || (request.expectedSha256.isEmpty() && request.expectedSha1.isEmpty()))
        return; // nothing to check the file against: the settings ask for a pin
    m_model = id;
    m_name = QStringLiteral("Whisper ") + id;
    // After what the dictation left on the bar (a paste notice, a failure) has gone, and its paste with it: a
    // notice that fades while the paste waits for a held key leaves the bar idle before the dictation is over.
    if (barFree()) {
        show();
        return;
    }
    m_waitForIdle = connect(&m_bar.model(), &BarModel::changed, this, &WhisperModelOffer::showOnceBarFree);
}

bool WhisperModelOffer::barFree() const
{
    return m_bar.model().state().is(BarState::Kind::idle) && !(m_deliveryPending && m_deliveryPending());
}

void WhisperModelOffer::deliveriesDone()
{
    if (m_waitForIdle)
        showOnceBarFree();
}

void WhisperModelOffer::showOnceBarFree()
{
    if (!barFree())
        return;
    disconnect(std::exchange(m_waitForIdle, {}));
    // On a later turn: the change that made the bar idle is still being written (its text comes after).
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (barFree())
                show();
        },
        Qt::QueuedConnection);
}

void WhisperModelOffer::show()
{
    const std::optional<WhisperModel> model = ModelCatalog::model(m_model);
    if (!model)
        return;
    const ModelDownloadRequest request = WhisperModelDownload::request(*model, m_defaults, m_storeRoot);
    // Remembered only once the user answers: a dictation that takes the bar first leaves it to the next launch.
    m_shown = true;
    m_bar.onOfferAccept = [this] { accept(); };
    m_bar.onOfferDismiss = [this] { dismiss(); };
    constexpr qint64 mib = 1024 * 1024;
    // The family's name alone: the two short lines have no room for the model's.
    m_bar.set(BarState::offer(),
        offerText(QStringLiteral("Whisper"), int(std::max<qint64>(1, (request.expectedBytes + mib / 2) / mib))));
}

void WhisperModelOffer::accept()
{
    if (download(m_model))
        MarrowbeckLog::write(QStringLiteral("whisper download: %1 started from the dictation bar").arg(m_model));
}

bool WhisperModelOffer::download(const QString& modelId)
{
    const std::optional<WhisperModel> model = ModelCatalog::model(modelId);
    if (!model || m_download.isRunning())
        return false;
    const ModelDownloadRequest request = WhisperModelDownload::request(*model, m_defaults, m_storeRoot);
    if (request.expectedBytes <= 0 || (request.expectedSha256.isEmpty() && request.expectedSha1.isEmpty()))
        return false;
    m_model = modelId;
    m_name = QStringLiteral("Whisper ") + modelId;
    m_percent = 0;
    if (m_failedModel == modelId)
        m_failedModel.clear();
    const BarState& state = m_bar.model().state();
    if (state.is(BarState::Kind::idle) || state.is(BarState::Kind::offer))
        m_bar.set(BarState::downloading(), QStringLiteral("Downloading %1…").arg(m_name));
    m_download.start(request);
    emit downloadChanged();
    return true;
}

void WhisperModelOffer::cancelDownload()
{
    if (m_download.isRunning())
        m_download.cancel(); // finished() says the rest
}

std::optional<QString> WhisperModelOffer::failure(const QString& modelId) const
{
    if (modelId.isEmpty() || modelId != m_failedModel)
        return std::nullopt;
    return m_failure;
}

void WhisperModelOffer::dismiss()
{
    // Not now, or the running download's Cancel: an answer, not asked again (the settings still offer it).
    m_defaults.set(offeredKey(m_model), true);
    if (m_download.isRunning()) {
        m_download.cancel(); // finished() says the rest
        return;
    }
    if (m_bar.model().state().is(BarState::Kind::offer))
        m_bar.set(BarState::idle(), QString());
}

void WhisperModelOffer::progress(qint64 received, qint64 total)
{
    const int percent = total > 0 ? int(std::clamp<qint64>(received * 100 / total, 0, 100)) : 0;
    if (percent != m_percent) {
        m_percent = percent;
        emit downloadChanged();
    }
    // A dictation meanwhile has the bar; the download goes on without a word until it is idle again.
    const BarState& state = m_bar.model().state();
    if (!state.is(BarState::Kind::downloading) && !state.is(BarState::Kind::idle))
        return;
    m_bar.set(BarState::downloading(), QStringLiteral("Downloading %1… %2%").arg(m_name).arg(percent));
}

void WhisperModelOffer::finished(const std::optional<ModelDownloadError>& error)
{
    const bool onBar = m_bar.model().state().is(BarState::Kind::downloading);
    if (!error) {
        m_defaults.set(offeredKey(m_model), true);
        MarrowbeckLog::write(QStringLiteral("whisper download: %1 verified and installed").arg(m_model));
        m_bar.set(BarState::captured(), QStringLiteral("%1 installed: used from the next launch").arg(m_name));
        emit downloadChanged();
        return;
    }
    MarrowbeckLog::write(QStringLiteral("whisper download: %1 ended — %2").arg(m_model, error->message));
    if (error->failure == ModelDownloadFailure::cancelled) {
        if (onBar)
            m_bar.set(BarState::idle(), QString());
        emit downloadChanged();
        return;
    }
    m_failedModel = m_model;
    m_failure = error->message;
    m_shown = false;
    // Not an answer: the offer comes back after the next dictation, and the Dictation pane has a Retry.
    // Short enough for the bar's two lines: the offer named the file.
    m_bar.set(BarState::attention(),
        QStringLiteral("Download failed: %1. Retry it in Settings").arg(error->message));
    emit downloadChanged();
}

} // namespace tollvane
