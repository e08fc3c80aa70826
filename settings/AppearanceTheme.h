#pragma once
#include "design/QuietTokens.h"

#include <QList>
#include <QString>

namespace tollvane {

enum class AppearancePreviewCorners { all, leading, trailing };

// One pane of a theme tile's window miniature.
struct AppearancePreviewPanel {
    QuietTokens::Palette palette;
    AppearancePreviewCorners corners;
    double titleFraction; // of the panel's content width
    QList<double> barFractions;
    bool operator==(const AppearancePreviewPanel&) const = default;
    bool isDark() const { return palette == QuietTokens::dark; }
};

// The three themes of the appearance tiles, in tile order, and the stored "appearance" value of each.
enum class AppearanceTheme { light, dark, system };

struct AppearanceThemes {
    static QList<AppearanceTheme> allCases()
    {
        return {AppearanceTheme::light, AppearanceTheme::dark, AppearanceTheme::system};
    }
    static QString title(AppearanceTheme theme); // localized
    static QString prefValue(AppearanceTheme theme); // "light", "dark", "auto"
    // The theme whose value is `pref`; anything else (the empty string included) is System.
    static AppearanceTheme selected(const QString& pref);
    static QList<AppearancePreviewPanel> previewPanels(AppearanceTheme theme);
};

} // namespace tollvane
