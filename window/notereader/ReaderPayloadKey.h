#pragma once
#include <QColor>
#include <QHash>
#include <QString>
#include <optional>

namespace tollvane {

// The identity of one parse the reader may show again without parsing: the note, its text (by the process's
// string hash) and the two colours it was shown in.
struct ReaderPayloadKey {
    std::optional<QString> noteID;
    size_t contentHash = 0;
    QColor ink;
    QColor soft;
    bool operator==(const ReaderPayloadKey&) const = default;

    static ReaderPayloadKey make(const std::optional<QString>& noteID, const QString& text, const QColor& ink, const QColor& soft);
};

size_t qHash(const ReaderPayloadKey& key, size_t seed = 0);

} // namespace tollvane
