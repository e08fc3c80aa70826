#pragma once
#include <QString>

namespace tollvane {

// The title a folder is shown under: localized titles for the built-in folder names, at any depth.
struct FolderDisplayName {
    static QString title(const QString& identity);
};

} // namespace tollvane
