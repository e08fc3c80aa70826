#pragma once
#include <QString>

namespace tollvane {

// Cuts shared by the writer's file names. Pure.
struct NoteNameText {
    // The first `count` user-perceived characters.
    static QString firstCharacters(const QString& text, qsizetype count);
    // Whole user-perceived characters from the start while the UTF-8 form fits `maxBytes`: a name must fit the
    // file system's 255 bytes with room for the suffixes the writer adds.
    static QString fittingBytes(const QString& text, qsizetype maxBytes);
    static constexpr qsizetype stemByteLimit = 200;
    // User-perceived characters.
    static qsizetype characterCount(const QString& text);
};

} // namespace tollvane
