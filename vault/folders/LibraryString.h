#pragma once
#include "design/L10n.h"

namespace tollvane {

// A visible text of the folder and status views: the key in the table "Library", the English text as default.
inline QString libraryString(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Library"), QString::fromUtf8(english));
}

} // namespace tollvane
