#pragma once
#include "packages/KlavonKit/KlavonContainer/KlavonFailure.h"

#include <QString>
#include <optional>

namespace klavon {

// Turns a zstd-compressed tar archive that carries "model.zorvite" into that container file in a folder of
// the caller's choice, streaming, with the container's SHA-256 compared to the caller's digest before the
// file gets its final name. Stateless; one extraction per folder at a time (they share the partial file).
struct KlavonArchive {
    static constexpr const char* containerEntryName = "model.zorvite";

    // Whether the file starts with the zstd magic 28 B5 2F FD; shorter files are not zstd.
    static KlavonOutcome<bool> isZstd(const QString& file);

    // The container to load: a file that is not zstd is taken to be the container itself, an earlier
    // extraction in the folder is reused, otherwise the archive is extracted. With an expected digest
    // (64 hexadecimal digits, either case) nothing is returned unchecked: a pass-through file whose digest
    // differs is `checksumMismatch`, and an earlier extraction whose digest differs is extracted anew.
    static KlavonOutcome<QString> containerURL(
        const QString& archive, const QString& folder, const std::optional<QString>& expectedSHA256);

    // Extracts into folder/"model.zorvite" through folder/"model.zorvite.partial"; the final name only
    // ever holds a complete container that passed the digest check.
    static KlavonOutcome<QString> extractContainer(
        const QString& archive, const QString& folder, const std::optional<QString>& expectedSHA256);

    // The SHA-256 of a whole file, as 64 lower-case hexadecimal digits.
    static KlavonOutcome<QString> sha256OfFile(const QString& file);
};

} // namespace klavon
