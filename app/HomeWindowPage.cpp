#include "app/HomeWindowPage.h"

#include "cleanup/CleanupHealthModel.h"
#include "design/L10n.h"
#include "design/Pal.h"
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
    // Until the Today page is built, a sentence that says where the notes are, not the page's bare name. In the
    // soft ink of the reader's empty states, so it reads on the light and the dark page alike.
    auto* note
        = new QLabel(L10n::string(QStringLiteral("library.home.placeholder"), QStringLiteral("Library"),
                         QStringLiteral("Nothing to show here yet. Your notes are under All Notes in the sidebar.")),
            page);
    note->setObjectName(QStringLiteral("homePlaceholder"));
    note->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    note->setWordWrap(true);
    QFont font = note->font();
    font.setPointSizeF(13);
    font.setWeight(QFont::Medium);
    note->setFont(font);
    QPalette ink = note->palette();
    ink.setColor(QPalette::WindowText, Pal(m_scheme).soft);
    note->setPalette(ink);
    column->addSpacing(60);
    column->addWidget(note, 1);
    return page;
}

} // namespace tollvane
