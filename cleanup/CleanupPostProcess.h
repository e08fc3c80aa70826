#pragma once
#include <QString>

namespace tollvane {

struct CleanupPostProcess {
    // The fixed chain over a cleaned dictation: the dash ban, outro-artifact removal, up to four
    // trailing-fragment removals, and the product-name repair.
    static QString apply(const QString& text);
};

} // namespace tollvane
