#pragma once
#include <QByteArray>
#include <QString>

namespace tollvane {

// Cuts of the newest part of a log's bytes. The cut falls on a UTF-8 character boundary, not a line boundary,
// so the first line of a tail is usually partial.
struct LogTail {
    // The last `maxBytes` bytes at most, without the continuation bytes a cut left at the front.
    static QByteArray byteAlignedTail(const QByteArray& data, qsizetype maxBytes);
    // The same tail as text; invalid UTF-8 becomes U+FFFD rather than an empty result.
    static QString decode(const QByteArray& data, qsizetype maxBytes);
};

} // namespace tollvane
