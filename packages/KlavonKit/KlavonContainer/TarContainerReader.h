#pragma once
#include "packages/KlavonKit/KlavonContainer/KlavonFailure.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <cstdint>
#include <optional>

namespace klavon {

// Reads a tar stream fed to it piece by piece and writes the body of its first regular entry named
// "model.zorvite" (last path component; long names from 'L' entries and PAX "path=" records count) to
// `sink`, hashing it on the way. One header block, and the body of a long-name or PAX entry, are all it
// holds in memory. One per extraction; not for several threads.
class TarContainerReader {
public:
    enum class BodyMode { skip, writeContainer, collectLongName, collectPax };

    // Bodies of long-name and PAX entries beyond this size are refused rather than gathered.
    static constexpr std::int64_t maxCollectedBytes = std::int64_t(1) << 24;

    // sink: a file descriptor open for writing, owned by the caller; sinkPath names it in errors.
    TarContainerReader(int sink, QString sinkPath);

    tollvane::Result<void, KlavonFailure> feed(const std::uint8_t* bytes, std::int64_t count);
    // The container's SHA-256 as 64 lower-case hexadecimal digits.
    tollvane::Result<QString, KlavonFailure> finish();

private:
    enum class State { header, body, padding, ended };

    tollvane::Result<void, KlavonFailure> startEntry();
    tollvane::Result<void, KlavonFailure> endBody();
    tollvane::Result<void, KlavonFailure> writeToSink(const std::uint8_t* bytes, std::int64_t count);
    void readPaxRecords();

    int m_sink;
    QString m_sinkPath;
    State m_state = State::header;
    std::int64_t m_remaining = 0; // body bytes left, or padding bytes left in State::padding
    std::int64_t m_padding = 0; // padding after the current body
    BodyMode m_mode = BodyMode::skip;
    QByteArray m_header;
    QByteArray m_collected;
    std::optional<QString> m_pendingName;
    QCryptographicHash m_hasher {QCryptographicHash::Sha256};
    bool m_wroteContainer = false;
    std::int64_t m_containerSize = 0;
    std::int64_t m_written = 0;
};

} // namespace klavon
