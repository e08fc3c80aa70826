#include "settings/views/SettingsPageView.h"
#include "design/QuietPal.h"
#include "diagnostics/Analytics.h"
#include "diagnostics/AnalyticsEvent.h"
#include "platform/settings/UserDefaults.h"
#include "services/PrefsStore.h"
#include "settings/SettingsPaneRegistry.h"
#include "settings/views/SettingsPageState.h"
#include "settings/views/SettingsQuietRail.h"
#include "settings/views/SettingsQuietViews.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tollvane {

namespace {

// The rail shows every section the window can reach.
constexpr bool secondBrainEnabled = true;

QString selectedKey()
{
    return QString::fromLatin1(SettingsRoute::selectedSectionKey);
}

// The column's sides: 48 where the page has room, 24 beside a panel, where the pane's own width counts more.
constexpr int wideSide = 48;
constexpr int narrowSide = 24;
constexpr int narrowBelow = 600;

// The pane's area answers the narrowest width its pane fits in (with the narrow sides and room for the scroll
// bar), so the window, and a panel beside the page, leave the page that much; the canvas follows the area's width.
class SettingsPaneScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize minimumSizeHint() const override
    {
        QSize size = QScrollArea::minimumSizeHint();
        if (QWidget* canvas = widget(); canvas && canvas->layout()) {
            const QLayoutItem* column = canvas->layout()->itemAt(0);
            const QMargins sides = column && column->widget() && column->widget()->layout()
                ? column->widget()->layout()->contentsMargins()
                : QMargins();
            const int content = canvas->minimumSizeHint().width() - sides.left() - sides.right();
            size.setWidth(content + 2 * narrowSide + verticalScrollBar()->sizeHint().width() + 2 * frameWidth());
        }
        return size;
    }

protected:
    bool event(QEvent* event) override
    {
        // The canvas asks for its layout again when the pane in it changes what it needs: so does the area.
        if (event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::event(event);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == widget() && event->type() == QEvent::Resize) {
            auto* column = widget()->layout() ? widget()->layout()->itemAt(0) : nullptr;
            if (column && column->widget() && column->widget()->layout()) {
                QLayout* layout = column->widget()->layout();
                const int side = widget()->width() < narrowBelow ? narrowSide : wideSide;
                const QMargins m = layout->contentsMargins();
                if (m.left() != side)
                    layout->setContentsMargins(side, m.top(), side, m.bottom());
            }
        }
        return QScrollArea::eventFilter(watched, event);
    }
};

} // namespace

SettingsPageView::SettingsPageView(SettingsPaneRegistry& registry, ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_registry(registry)
    , m_scheme(scheme)
    , m_state(new SettingsPageState(this))
{
    setObjectName(QStringLiteral("settingsPage"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QuietPal(scheme).panel);
    setPalette(pal);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_rail = new SettingsQuietRail(SettingsRail::inWindowRows(secondBrainEnabled), scheme, this);
    connect(m_rail, &SettingsQuietRail::sectionPicked, this, &SettingsPageView::select);
    connect(m_rail, &SettingsQuietRail::backRequested, this, &SettingsPageView::backRequested);
    row->addWidget(m_rail);

    m_scroll = new SettingsPaneScroll(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->verticalScrollBar()->setPalette(quietWidgetPalette(scheme));
    auto* canvas = new QWidget;
    canvas->setObjectName(QStringLiteral("settingsPaneCanvas"));
    canvas->setAutoFillBackground(true);
    canvas->setPalette(pal);
    // The column is at most 816 wide (its 48 pt sides included), centred in whatever width the page has.
    auto* centring = new QHBoxLayout(canvas);
    centring->setContentsMargins(0, 0, 0, 0);
    auto* columnHost = new QWidget(canvas);
    columnHost->setMaximumWidth(816);
    m_column = new QVBoxLayout(columnHost);
    m_column->setContentsMargins(wideSide, 40, wideSide, 40);
    m_column->setSpacing(20);
    m_column->addStretch(1);
    centring->addWidget(columnHost, 1);
    m_scroll->setWidget(canvas);
    row->addWidget(m_scroll, 1);

    connect(&PrefsStore::shared(), &PrefsStore::changed, this, [this](const QString& key) {
        if (key == selectedKey())
            showStoredSection();
    });
    connect(&m_registry, &SettingsPaneRegistry::paneAdded, this, [this](SettingsPane*, SettingsPane* replaced) {
        if (replaced) {
            if (auto it = m_paneWidgets.find(replaced); it != m_paneWidgets.end()) {
                delete it->second.data();
                m_paneWidgets.erase(it);
            }
        }
        m_section.reset(); // shown again even when it is the same section
        showStoredSection();
    });
    showStoredSection();
}

SettingsPageView::~SettingsPageView() = default;

SettingsPageState* SettingsPageView::stateOf(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (const auto* page = qobject_cast<const SettingsPageView*>(w))
            return &page->state();
    return nullptr;
}

void SettingsPageView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_state->pageShown();
}

void SettingsPageView::select(SettingsSection section)
{
    UserDefaults& defaults = UserDefaults::standard();
    const QString raw = SettingsSections::toRaw(section);
    if (defaults.string(selectedKey()) == raw)
        return;
    defaults.set(selectedKey(), raw);
    if (Analytics::shared().isConfigured())
        Analytics::shared().capture(AnalyticsEvent::settingsSectionViewed(raw));
}

void SettingsPageView::showStoredSection()
{
    const SettingsSection section = SettingsRail::resolve(
        SettingsSections::fromRaw(UserDefaults::standard().string(selectedKey())), secondBrainEnabled);
    m_rail->setSelected(section);
    if (section == m_section)
        return;
    m_section = section;

    // The header and pane go; the pane's widget is kept for the next time its section shows.
    delete m_header;
    if (m_paneWidget) {
        m_column->removeWidget(m_paneWidget);
        m_paneWidget->hide();
    }
    m_header = new SettingsPaneHeader(
        SettingsSections::title(section), SettingsRail::paneSubtitle(section), m_scheme, m_column->parentWidget());
    m_header->setContentsMargins(0, 0, 0, 4);
    m_column->insertWidget(0, m_header);

    m_paneWidget = nullptr;
    if (SettingsPane* pane = m_registry.paneFor(section)) {
        QPointer<QWidget>& widget = m_paneWidgets[pane];
        if (!widget)
            widget = pane->createWidget(m_column->parentWidget());
        m_paneWidget = widget;
    }
    if (m_paneWidget) {
        m_column->insertWidget(1, m_paneWidget);
        m_paneWidget->show();
    }
}

} // namespace tollvane
