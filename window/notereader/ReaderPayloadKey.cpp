#include "window/notereader/ReaderPayloadKey.h"

namespace tollvane {

ReaderPayloadKey ReaderPayloadKey::make(
    const std::optional<QString>& noteID, const QString& text, const QColor& ink, const QColor& soft)
{
    return ReaderPayloadKey {noteID, qHash(text), ink, soft};
}

size_t qHash(const ReaderPayloadKey& key, size_t seed)
{
    // An absent note feeds a 0, a present one a 1 and its text.
    seed = key.noteID ? qHashMulti(seed, 1, *key.noteID) : qHashMulti(seed, 0);
    return qHashMulti(seed, key.contentHash, key.ink.rgba64().toArgb32(), key.soft.rgba64().toArgb32(),
        key.ink.alpha(), key.soft.alpha());
}

} // namespace tollvane
