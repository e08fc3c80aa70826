#include "app/HomeWindowPage.h"

#include "cleanup/CleanupHealthModel.h"
#include "design/L10n.h"
#include "window/home/views/CleanupHealthBanner.h"
#include "window/main/views/NotesBrowserView.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace tollvane {

HomeWindowPage::HomeWindowPage(NotesBrowserView& window, ColorScheme scheme)
    : m_window(window)
    , m_scheme(scheme)
{
}

QString HomeWindowPage::title() const
{
    return L10n::string(QStringLiteral("library.nav.home"), QStringLiteral("Library"), QStringLiteral("Home"));
}

QWidget* HomeWindowPage::createWidget(QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("pageSlot"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 12, 16, 0);
    auto* banner = new CleanupHealthBanner(CleanupHealthModel::shared(), m_scheme, page);
    QObject::connect(banner, &CleanupHealthBanner::openSettingsRequested, &m_window,
        [window = QPointer<NotesBrowserView>(&m_window)] {
            if (window)
                window->openSettingsInWindow(SettingsRoute::EntryPoint::homeCleanupBanner);
        });
    column->addWidget(banner);
    auto* name = new QLabel(title(), page);
    name->setAlignment(Qt::AlignCenter);
    column->addWidget(name, 1);
    return page;
}

} // namespace tollvane
