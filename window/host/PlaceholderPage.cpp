#include "window/host/PlaceholderPage.h"

#include "design/L10n.h"
#include "window/host/PageRegistry.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tollvane {

PlaceholderPage::PlaceholderPage(
    QString id, MainContent::Kind route, QString title, QString icon, std::function<QString()> shownTitle)
    : m_id(std::move(id))
    , m_route(route)
    , m_title(std::move(title))
    , m_icon(std::move(icon))
    , m_shownTitle(std::move(shownTitle))
{
}

void PlaceholderPage::registerAll(PageRegistry& registry, const std::function<QString()>& shownTitle)
{
    const auto text = [](const char* key, const char* english) {
        return L10n::string(QString::fromLatin1(key), QStringLiteral("Library"), QString::fromUtf8(english));
    };
    using K = MainContent::Kind;
    struct Entry {
        const char* id;
        K route;
        const char* key;
        const char* english;
        const char* icon;
    };
    static constexpr Entry entries[] = {
        {"home", K::dashboard, "library.nav.home", "Home", "house"},
        {"chat", K::chat, "library.nav.ask", "Ask", "bubble.left.and.bubble.right"},
        {"actionItems", K::actionItems, "library.nav.action_items", "Action items", "checklist"},
        {"graph", K::graph, "library.nav.graph", "Graph", "point.3.connected.trianglepath.dotted"},
        {"secondBrain", K::secondBrain, "library.nav.second_brain", "Second Brain", "brain"},
        {"help", K::help, "library.sidebar.footer_help", "Help", "questionmark.circle"},
        {"settings", K::settings, "library.sidebar.settings_button", "Settings", "gearshape"},
    };
    for (const Entry& e : entries)
        registry.add(std::make_unique<PlaceholderPage>(
            QString::fromLatin1(e.id), e.route, text(e.key, e.english), QString::fromLatin1(e.icon), shownTitle));
}

QWidget* PlaceholderPage::createWidget(QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("pageSlot"));
    auto* layout = new QVBoxLayout(page);
    m_label = new QLabel(page);
    m_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_label);
    return page;
}

void PlaceholderPage::willShow()
{
    if (m_label)
        m_label->setText(m_shownTitle ? m_shownTitle() : m_title);
}

} // namespace tollvane
