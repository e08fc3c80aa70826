#include "app/SettingsWindowPage.h"
#include "design/L10n.h"
#include "settings/SettingsPaneRegistry.h"
#include "settings/views/AppearancePane.h"
#include "settings/views/EssentialsCard.h"
#include "settings/views/SettingsPageView.h"
#include "window/main/views/NotesBrowserView.h"

#include <QPointer>

namespace tollvane {

SettingsWindowPage::SettingsWindowPage(NotesBrowserView& window, ColorScheme scheme)
    : m_window(window)
    , m_scheme(scheme)
{
}

void SettingsWindowPage::registerAll(NotesBrowserView& window, ColorScheme scheme)
{
    window.pageRegistry().add(std::make_unique<SettingsWindowPage>(window, scheme));
    window.settingsPaneRegistry().add(std::make_unique<EssentialsSettingsPane>(scheme));
    window.settingsPaneRegistry().add(std::make_unique<AppearanceSettingsPane>(scheme));
}

QString SettingsWindowPage::title() const
{
    return L10n::string(
        QStringLiteral("library.sidebar.settings_button"), QStringLiteral("Library"), QStringLiteral("Settings"));
}

QWidget* SettingsWindowPage::createWidget(QWidget* parent)
{
    auto* page = new SettingsPageView(m_window.settingsPaneRegistry(), m_scheme, parent);
    QObject::connect(
        page, &SettingsPageView::backRequested, &m_window, [window = QPointer<NotesBrowserView>(&m_window)] {
            if (window)
                window->leaveSettings();
        });
    return page;
}

} // namespace tollvane
