#pragma once
#include "speech/ModelDownload.h"

#include <QObject>
#include <QString>
#include <optional>

namespace tollvane {

class UserDefaults;

// Where the embedding model is kept once downloaded, and what its download must be: the address from the user
// default "embeddingModelURL", the SHA-256 from "embeddingModelSHA256" and the size the engine takes
// (EmbeddingModelResolution::expectedBytes, or "embeddingModelBytes" when set). Without an address or a digest
// nothing is fetched: no unverified file enters the store.
struct EmbeddingModelDownload {
    static constexpr const char* urlKey = "embeddingModelURL";
    static constexpr const char* digestKey = "embeddingModelSHA256";
    static constexpr const char* sizeKey = "embeddingModelBytes";
    static quint64 pinnedBytes(const UserDefaults& defaults);
    // The application's model folder: "<support>/models/embedding/<file>".
    static QString storeFile();
    static ModelDownloadRequest request(const UserDefaults& defaults, const QString& destination = storeFile());
};

// What a model file the user has holds, as the embedding model's check of it found.
struct EmbeddingModelCheck {
    qint64 bytes = 0;
    int width = 0; // the components of the vector the model gives
    std::optional<QString> refusal; // why the index cannot use it
    // Loads the file as the engine would and embeds a probe text: the index takes a model whose vectors have at
    // least EmbeddingEngine::dims components. Blocking; any thread.
    static EmbeddingModelCheck of(const QString& path);
};

// The embedding model as Settings offers it: the download (one at a time, its progress in percent, Cancel keeps
// what came for a resume, and why the last try failed) when an address is set, and a model file the user has,
// checked and copied where the engine looks. Main thread.
class EmbeddingModelOffer : public QObject {
    Q_OBJECT
public:
    explicit EmbeddingModelOffer(QNetworkAccessManager* network = nullptr, QObject* parent = nullptr);
    static EmbeddingModelOffer& shared();

    // The store file the engine finds, or another destination (tests).
    void setDestination(const QString& destination) { m_destination = destination; }
    bool isInstalled() const;
    // Whether a download address is set, so that Download can fetch anything.
    bool canDownload() const;
    bool start();
    void cancel();
    bool isRunning() const { return m_download.isRunning(); }
    int percent() const { return m_percent; }
    const std::optional<QString>& failure() const { return m_failure; }
    // The last download was stopped by Cancel; its part stays for the next.
    bool wasCancelled() const { return m_cancelled; }

    // Checks the file off the main thread and, when the index can use it, copies it to the destination and pins
    // its size; false while a check or a download runs.
    bool choose(const QString& path);
    bool isChecking() const { return m_checking; }
    // What the last chosen file was found to be.
    const std::optional<EmbeddingModelCheck>& chosen() const { return m_chosen; }

signals:
    void changed();

private:
    ModelDownload m_download;
    QString m_destination;
    int m_percent = 0;
    std::optional<QString> m_failure;
    bool m_cancelled = false;
    bool m_checking = false;
    std::optional<EmbeddingModelCheck> m_chosen;
};

} // namespace tollvane
