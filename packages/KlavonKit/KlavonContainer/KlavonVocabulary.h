#pragma once
#include "packages/KlavonKit/KlavonContainer/KlavonFailure.h"

#include <QString>
#include <QStringList>

namespace klavon {

// The token table of the in-house model: piece i is token i; "▁" (U+2581) marks the start of a word.
// Read from "klavon2-vocab.json" among the resources of the model module. A plain immutable value.
class KlavonVocabulary {
public:
    static constexpr const char* resourceName = "klavon2-vocab";
    static constexpr const char* resourceExtension = "json";
    static constexpr qsizetype standardSize = 8192;

    // The folder that holds the model module's resources: the one set last, else the folder
    // "KlavonMLX" beside the running program. Any thread.
    static QString bundleDirectory();
    // Empty restores the default. Any thread.
    static void setBundleDirectory(const QString& directory);

    // The bundled vocabulary with exactly `size` pieces (the model's vocabulary size).
    static KlavonOutcome<KlavonVocabulary> loadBundled(qsizetype size = standardSize);
    // The same from a given file.
    static KlavonOutcome<KlavonVocabulary> load(const QString& path, qsizetype size = standardSize);

    explicit KlavonVocabulary(QStringList pieces)
        : m_pieces(std::move(pieces))
    {
    }

    const QStringList& pieces() const { return m_pieces; }
    // <|...|>, <unk> and <pad>; false outside 0 ..< pieces.
    bool isSpecial(qint64 index) const;

private:
    QStringList m_pieces;
};

} // namespace klavon
