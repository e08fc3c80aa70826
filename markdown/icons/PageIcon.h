#pragma once
#include <QString>
#include <optional>

namespace tollvane {

// The one rule for a note or folder icon: a single emoji character.
struct PageIcon {
    // The trimmed text when it is exactly one grapheme of at most 64 UTF-8 bytes whose first scalar is an emoji
    // that shows as one by default or carries U+FE0F or a zero-width joiner; otherwise none.
    static std::optional<QString> normalized(const std::optional<QString>& raw);
};

} // namespace tollvane
