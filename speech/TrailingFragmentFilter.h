#pragma once
#include <QString>
#include <optional>

namespace tollvane {

// Removes a last sentence that is only a dangling fragment of two or three function words ending
// in an article, conjunction or preposition ("And the."), up to four times.
struct TrailingFragmentFilter {
    static QString strippingTrailingFragments(const QString& text);
    // The text without one trailing fragment, or nothing when there is none to remove.
    static std::optional<QString> removingOneTrailingFragment(const QString& text);
};

} // namespace tollvane
