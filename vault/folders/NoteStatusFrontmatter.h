#pragma once
#include <QString>
#include <optional>

namespace tollvane {

// Writes, replaces or removes the `status` key of a note's frontmatter, touching nothing else. Pure.
struct NoteStatusFrontmatter {
    // The new raw text; none when the name is not usable as it stands or the frontmatter never closes.
    // Removing a status a note does not carry gives the text unchanged.
    static std::optional<QString> withStatus(const QString& raw, const std::optional<QString>& name);
    // Whether a YAML reader would take the text for a boolean, null or number.
    static bool readsAsScalar(const QString& name);
    // The value as written after "status: ": plain, or double-quoted with backslashes and quotes escaped.
    static QString yamlValue(const QString& name);
};

} // namespace tollvane
