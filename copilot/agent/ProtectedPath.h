#pragma once
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

namespace tollvane {

// The guard every path a model names passes before a read or a write touches the vault: no absolute path, no
// "..", nothing inside ".tollvane" (the key's folder, in any letter case, since a volume that ignores case reaches
// it either way), nothing a symbolic link carries out of the vault, a dangling last link included. It only checks.
struct ProtectedPath {
    enum class Refusal { emptyPath, absolutePath, protectedPrefix, parentTraversal, symlinkEscape };
    static QString raw(Refusal refusal);
    static std::optional<Refusal> refusalFromRaw(const QString& raw);

    struct Resolved {
        QString relativePath; // the cleaned text the caller gave, components joined by "/"
        QString url; // absolute: where the bytes are; its existing part link-resolved, its last component no link
        bool operator==(const Resolved&) const = default;
    };
    struct Decision {
        std::optional<Resolved> allowed;
        Refusal refusal = Refusal::emptyPath;
        bool operator==(const Decision&) const = default;
    };

    // From an absolute path to the same path with its links resolved.
    using Resolve = std::function<QString(const QString&)>;

    static const QSet<QString>& protectedComponents(); // ".tollvane"
    static bool isProtectedComponent(const QString& component);

    static Decision allows(const QString& relativePath, const QString& vaultRoot, const Resolve& resolve = {});

    // Every link of the path followed, also one whose target does not exist (so a dangling link answers where a
    // write through it would land); components after the first missing one are kept as written. Empty when the
    // links loop.
    static QString resolveLinks(const QString& absolutePath);
    // Opens the resolved location without following a link in its last component (one put there after the check
    // fails to open): the descriptor, or -1 with errno set. `flags` are open(2)'s; the caller closes it.
    static int openNoFollow(const Resolved& resolved, int flags, int mode = 0644);
    static bool isInside(const QString& path, const QString& root);
};

} // namespace tollvane
