#pragma once
#include <QString>

namespace tollvane {

struct DecodeLanguage {
    // The bare language code of a language setting: "en-US" gives "en", "PT-br" gives "pt".
    static QString bareISOCode(const QString& code);
};

} // namespace tollvane
