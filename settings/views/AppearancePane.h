#pragma once
#include "design/ColorScheme.h"
#include "settings/SettingsPane.h"

#include <QWidget>

namespace tollvane {

class AppearanceTilesView;
class QuietSwitch;

// The appearance pane: the theme tiles bound to "appearance" and the sidebar's emoji switch bound to
// "sidebarShowsEmoji". A change of theme made here is reported once to analytics; applying it is the window's.
class AppearancePaneView : public QWidget {
    Q_OBJECT
public:
    explicit AppearancePaneView(ColorScheme scheme, QWidget* parent = nullptr);
    AppearanceTilesView* tiles() const { return m_tiles; }
    QuietSwitch* emojiSwitch() const { return m_emoji; }

private:
    AppearanceTilesView* m_tiles;
    QuietSwitch* m_emoji = nullptr;
};

class AppearanceSettingsPane : public SettingsPane {
public:
    explicit AppearanceSettingsPane(ColorScheme scheme)
        : m_scheme(scheme)
    {
    }
    QString id() const override { return QStringLiteral("appearance"); }
    SettingsSection section() const override { return SettingsSection::appearance; }
    QString railTitle() const override { return SettingsSections::title(section()); }
    QString railIcon() const override { return SettingsSections::systemImage(section()); }
    QWidget* createWidget(QWidget* parent) override { return new AppearancePaneView(m_scheme, parent); }

private:
    ColorScheme m_scheme;
};

} // namespace tollvane
