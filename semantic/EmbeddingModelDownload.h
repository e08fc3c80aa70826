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

// The embedding model's download as Settings offers it: one at a time, its progress in percent, Cancel keeps what
// came for a resume, and why the last try failed. Main thread.
class EmbeddingModelOffer : public QObject {
    Q_OBJECT
public:
    explicit EmbeddingModelOffer(QNetworkAccessManager* network = nullptr, QObject* parent = nullptr);
    static EmbeddingModelOffer& shared();

    // The store file the engine finds, or another destination (tests).
    void setDestination(const QString& destination) { m_destination = destination; }
    bool isInstalled() const;
    bool start();
    void cancel();
    bool isRunning() const { return m_download.isRunning(); }
    int percent() const { return m_percent; }
    const std::optional<QString>& failure() const { return m_failure; }

signals:
    void changed();

private:
    ModelDownload m_download;
    QString m_destination;
    int m_percent = 0;
    std::optional<QString> m_failure;
};

} // namespace tollvane
