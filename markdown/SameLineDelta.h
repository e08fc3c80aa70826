#pragma once
#include <QString>

namespace tollvane {

// Pure tests on one line (no line break) that the editor asks before it restyles a same-line edit locally: the
// kind of block marker the line starts with, and whether it holds inline markup whose effect reaches past it.
struct SameLineDelta {
    enum class Signature { plain, bullet, numbered, quote, task, structural };

    static Signature signature(const QString& line);
    static bool hasNonLocalInline(const QString& line);
    // One or more digits, or a single letter, then "." or ")" and a space; on already trimmed text.
    static bool isNumberedMarker(const QString& text);
};

} // namespace tollvane
