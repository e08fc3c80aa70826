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
// of the chosen model until the user answers it ("whisperDownloadOffered.<id>" is set by Not now or Cancel; a
// dictation over the offer or a failed download brings it back after the next dictation, the settings offer the
// download too), downloads it into
// the store with its progress on the bar and a Cancel, and says how it ended. The file is verified before it
// enters the store and a broken transfer resumes on the next try (ModelDownload). Offered only for a model with a
// pin to check the file against. Main thread only.
class WhisperModelOffer : public QObject {
    Q_OBJECT
public:
    WhisperModelOffer(MarrowbeckBar& bar, Transcriber& transcriber, UserDefaults& defaults, QString storeRoot,
        QNetworkAccessManager* network = nullptr, QObject* parent = nullptr);

    // A dictation has ended; the offer shows once the bar is idle again, unless it was made before.
    void dictationEnded();
    bool downloading() const { return m_download.isRunning(); }

    static QString offeredKey(const QString& modelId);
    // The offer's text, two short lines on the bar: what the file gives and what it weighs.
    static QString offerText(const QString& displayName, int megabytes);

private:
    void show();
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
    QMetaObject::Connection m_waitForIdle;
};

} // namespace tollvane
