#pragma once
#include <QString>

namespace tollvane {

struct AppNameCorrection {
    // Repairs the product's misheard name: the whole word "Tolvane" in any case becomes "Tollvane".
    static QString correct(const QString& text);
};

} // namespace tollvane
