#pragma once
#include <QString>
#include <QUrl>
#include <optional>
#include <variant>

namespace tollvane {

// What the main window does with a file opened from outside, and the two path spellings it shows.
struct OpenFileRouting {
    struct OpenInLibrary {
        QString noteID; // absolute path spelled under the vault root as configured
        bool operator==(const OpenInLibrary&) const = default;
    };
    struct OfferImport {
        QUrl fileURL; // as opened
        bool operator==(const OfferImport&) const = default;
    };
    struct Ignore {
        bool operator==(const Ignore&) const = default;
    };
    using Verdict = std::variant<OpenInLibrary, OfferImport, Ignore>;

    static Verdict route(const std::optional<QUrl>& fileURL, const std::optional<QUrl>& vaultRoot);
    static std::optional<QString> vaultRelativePath(const QUrl& fileURL, const std::optional<QUrl>& vaultRoot);
    static QString tildeAbsolutePath(const QUrl& fileURL, const QString& home);
    // "markdown", "md" and "mdlock", in any letter case.
    static bool isNoteExtension(const QString& suffix);
};

} // namespace tollvane
