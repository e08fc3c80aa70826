#pragma once
#include "design/ColorScheme.h"
#include "settings/SettingsRoute.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace tollvane {

class SettingsPane;
class SettingsPageState;
class SettingsPaneHeader;
class SettingsPaneRegistry;
class SettingsQuietRail;

// The settings page: the rail at the leading edge and, beside it, the pane of the stored section
// ("settingsSelectedSection", resolved against the rail) under its header. A section whose pane has not registered
// shows its header alone. The page follows the stored section wherever it is written (the rail, the window's Up
// and Down, another part's request). Main thread.
class SettingsPageView : public QWidget {
    Q_OBJECT
public:
    SettingsPageView(SettingsPaneRegistry& registry, ColorScheme scheme, QWidget* parent = nullptr);
    ~SettingsPageView() override;

    SettingsSection section() const { return m_section.value_or(SettingsSection::account); }
    SettingsQuietRail* rail() const { return m_rail; }
    SettingsPaneHeader* header() const { return m_header; }
    QWidget* paneWidget() const { return m_paneWidget; }
    SettingsPageState& state() const { return *m_state; }
    // The state of the page `widget` sits in; none outside a settings page.
    static SettingsPageState* stateOf(const QWidget* widget);

    // The rail's pick: stored (and reported) only when it differs from the stored section.
    static void select(SettingsSection section);

signals:
    void backRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showStoredSection();

    SettingsPaneRegistry& m_registry;
    ColorScheme m_scheme;
    SettingsPageState* m_state;
    std::optional<SettingsSection> m_section; // none: nothing shown yet
    SettingsQuietRail* m_rail = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_column = nullptr;
    SettingsPaneHeader* m_header = nullptr;
    QPointer<QWidget> m_paneWidget;
    std::map<SettingsPane*, QPointer<QWidget>> m_paneWidgets;
};

} // namespace tollvane
