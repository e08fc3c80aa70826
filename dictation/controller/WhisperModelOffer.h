#pragma once
#include "speech/ModelDownload.h"

#include <QObject>
#include <QString>
#include <functional>

class QNetworkAccessManager;

namespace tollvane {

class MarrowbeckBar;
class Transcriber;
class UserDefaults;

// Where the user meets the recognizer, after a dictation the packaged one decoded: the bar offers the Whisper file
// of the chosen model once a launch until the user answers it ("whisperDownloadOffered.<id>" is set by Not now or
// Cancel; a dictation over the offer leaves it to the next launch, a failed download brings it back after the next
// dictation, the settings offer the download too), downloads it into
// the store with its progress on the bar and a Cancel, and says how it ended. The file is verified before it
// enters the store and a broken transfer resumes on the next try (ModelDownload). Offered only for a model with a
// pin to check the file against. It is the one downloader of catalog models: the Dictation pane starts, follows
// and retries downloads through it too. Main thread only.
class WhisperModelOffer : public QObject {
    Q_OBJECT
public:
    WhisperModelOffer(MarrowbeckBar& bar, Transcriber& transcriber, UserDefaults& defaults, QString storeRoot,
        QNetworkAccessManager* network = nullptr, QObject* parent = nullptr);

    // A dictation has ended; the offer shows once the bar is idle again and the dictation's paste has gone, unless
    // it was made before.
    void dictationEnded();
    // Whether a dictation's paste is still to go; `deliveriesDone` is to be called once none is.
    void setDeliveryPending(std::function<bool()> pending) { m_deliveryPending = std::move(pending); }
    void deliveriesDone();
    bool downloading() const { return m_download.isRunning(); }

    // Starts the download of a catalog model with a pin; false where it has none or another download runs.
    bool download(const QString& modelId);
    void cancelDownload();
    // The running download's model (empty when none) and its progress in percent.
    QString downloadingModel() const { return m_download.isRunning() ? m_model : QString(); }
    int downloadPercent() const { return m_percent; }
    // Why the last download of this model failed, until it is tried again.
    std::optional<QString> failure(const QString& modelId) const;

    static QString offeredKey(const QString& modelId);
    // The offer's text, two short lines on the bar: what the file gives and what it weighs.
    static QString offerText(const QString& displayName, int megabytes);

signals:
    // A download started, moved on or ended.
    void downloadChanged();

private:
    void show();
    // The bar is free for the offer: idle, and no paste of the dictation still to go.
    bool barFree() const;
    void showOnceBarFree();
    void accept();
    void dismiss();
    void progress(qint64 received, qint64 total);
    void finished(const std::optional<ModelDownloadError>& error);

    MarrowbeckBar& m_bar;
    Transcriber& m_transcriber;
    UserDefaults& m_defaults;
    QString m_storeRoot;
    ModelDownload m_download;
    QString m_model; // the offered or downloading model's id
    QString m_name; // its display name
    int m_percent = 0;
    QString m_failedModel;
    QString m_failure;
    QMetaObject::Connection m_waitForIdle;
    bool m_shown = false; // offered on the bar in this launch
    std::function<bool()> m_deliveryPending;
};

} // namespace tollvane
