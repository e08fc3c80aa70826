#include "window/main/views/WindowTopRowView.h"

#include "vault/browser/VaultBrowserModel.h"
#include "window/mainmodel/WindowNavigator.h"
#include "window/mainmodel/WindowRouting.h"

#include "design/Pal.h"
#include "design/QuietPal.h"
#include "window/chrome/views/ShellIconButton.h"
#include "window/notechrome/LibraryCopy.h"
#include "window/notechrome/views/NoteHeaderView.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace tollvane {

WindowTopRowView::WindowTopRowView(
    ColorScheme scheme, WindowNavigator& nav, std::function<bool()> isDictating, QWidget* parent)
    : WindowDragCatcher(parent)
    , m_scheme(scheme)
    , m_tabs(nav)
{
    // The strip's chips may stand for a run of the tabs: each index is the tab behind the chip.
    TabStripView::Callbacks tabs {[this, &nav](int i) { nav.activateTab(tabAt(i)); },
        [this, &nav](int i) { nav.closeTab(tabAt(i)); },
        [this, &nav](int i) { nav.setTabs(nav.tabs().closingOthers(tabAt(i))); }, [&nav] { nav.closeAllTabs(); },
        [this, &nav](int i) { nav.setTabs(nav.tabs().promote(tabAt(i))); },
        [this, &nav](const QString& text, int target) { nav.dropOnStrip(text, tabAt(target)); },
        [&nav] { nav.setTabs(nav.tabs().openingNewTab()); }};
    setObjectName(QStringLiteral("topChromeRow"));
    setAutoFillBackground(true);
    QPalette tp = palette();
    tp.setColor(QPalette::Window, Pal(m_scheme).canvas);
    setPalette(tp);
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 10, 0);
    h->setSpacing(4);
    m_leadingChrome = new QWidget(this);
    m_leadingChrome->setObjectName(QStringLiteral("leadingChrome"));
    h->addWidget(m_leadingChrome, 0, Qt::AlignBottom);
    m_stripSlot = new QWidget(this);
    auto* sv = new QHBoxLayout(m_stripSlot);
    sv->setContentsMargins(0, 0, 0, 0);
    sv->setSpacing(0);
    m_strip = new TabStripView(std::move(tabs), m_stripSlot);
    m_strip->setScheme(m_scheme);
    sv->addWidget(m_strip, 1);
    m_hiddenBadge = new QToolButton(m_stripSlot);
    m_hiddenBadge->setObjectName(QStringLiteral("hiddenTabsBadge"));
    m_hiddenBadge->setAutoRaise(true);
    m_hiddenBadge->setFixedWidth(int(TabStripShown::badgeWidth) - 4);
    QPalette badge = quietWidgetPalette(m_scheme);
    badge.setColor(QPalette::ButtonText, Pal(m_scheme).soft);
    m_hiddenBadge->setPalette(badge);
    m_hiddenBadge->hide();
    connect(m_hiddenBadge, &QToolButton::clicked, this, &WindowTopRowView::showHiddenTabs);
    sv->addWidget(m_hiddenBadge, 0, Qt::AlignVCenter);
    h->addWidget(m_stripSlot, 0, Qt::AlignTop);
    h->addStretch(1);

    m_cluster = new QWidget(this);
    m_cluster->setObjectName(QStringLiteral("actionCluster"));
    auto* ch = new QHBoxLayout(m_cluster);
    ch->setContentsMargins(0, 0, 0, 4);
    ch->setSpacing(2);
    using Item = ShellTopRow::ClusterItem;
    const auto spec = [this](const QString& glyph, const QString& help, std::optional<QKeySequence> keys = {}) {
        ShellIconButton::Spec s;
        s.systemImage = glyph;
        s.isDark = m_scheme == ColorScheme::dark;
        s.help = help;
        s.shortcut = std::move(keys);
        return s;
    };
    for (const Item item : ShellTopRow::mainWindowCluster()) {
        QWidget* control = nullptr;
        switch (item) {
        case Item::search: {
            auto* b = new ShellIconButton(spec(QStringLiteral("magnifyingglass"),
                                              LibraryCopy::text("library.cluster.search_help", "Search notes")),
                m_cluster);
            connect(b, &QAbstractButton::clicked, this, &WindowTopRowView::searchClicked);
            control = b;
            break;
        }
        case Item::compose: {
            // Command-N is the window's own shortcut, so it works on the settings page too, where the cluster is gone.
            auto* b = new ShellIconButton(spec(QStringLiteral("square.and.pencil"),
                                              LibraryCopy::text("library.sidebar.new_note_button", "New note")),
                m_cluster);
            connect(b, &QAbstractButton::clicked, this, &WindowTopRowView::composeClicked);
            control = b;
            break;
        }
        case Item::separator: {
            auto* box = new QWidget(m_cluster);
            box->setFixedSize(int(ShellTopRow::itemWidth(item)), 16);
            auto* line = new QWidget(box);
            line->setGeometry(4, 0, 1, 16);
            line->setAutoFillBackground(true);
            QPalette lp = line->palette();
            lp.setColor(QPalette::Window, Pal(m_scheme).keyline);
            line->setPalette(lp);
            control = box;
            break;
        }
        case Item::dictate: {
            m_dictate = new ShellDictateClusterButton(
                spec(QStringLiteral("mic"),
                    LibraryCopy::text("library.sidebar.dictate_help", "Hold Right Alt, or click to toggle")),
                std::move(isDictating), m_cluster);
            m_dictate->setObjectName(QStringLiteral("dictateButton"));
            connect(m_dictate, &QAbstractButton::clicked, this, &WindowTopRowView::dictateClicked);
            control = m_dictate;
            break;
        }
        case Item::recordMeeting: {
            m_meeting = new ShellIconButton(spec(QStringLiteral("video"), QString()), m_cluster);
            m_meeting->setObjectName(QStringLiteral("recordMeetingButton"));
            connect(m_meeting, &QAbstractButton::clicked, this, &WindowTopRowView::meetingClicked);
            control = m_meeting;
            break;
        }
        case Item::panelToggle: {
            m_panelToggle = new ShellIconButton(spec(QStringLiteral("sidebar.leading"), QString()), m_cluster);
            m_panelToggle->setObjectName(QStringLiteral("sidebarToggle"));
            connect(m_panelToggle, &QAbstractButton::clicked, this, &WindowTopRowView::sidebarToggleClicked);
            control = m_panelToggle;
            break;
        }
        }
        m_clusterControls.append(control);
        ch->addWidget(control, 0, Qt::AlignVCenter);
    }
    m_share = new QToolButton(m_cluster);
    m_share->setObjectName(QStringLiteral("shareMenu"));
    m_share->setText(LibraryCopy::text("library.share.top_bar_button", "Share"));
    m_share->setPopupMode(QToolButton::InstantPopup);
    m_share->setCursor(Qt::PointingHandCursor);
    // The platform's button face is light whatever the appearance: the button takes the row's colours instead.
    const Pal pal(m_scheme);
    m_share->setStyleSheet(QStringLiteral("QToolButton#shareMenu { color: %1; background: transparent; border: 1px "
                                          "solid %2; border-radius: 6px; padding: 2px 8px; }"
                                          "QToolButton#shareMenu:hover { background: %3; }"
                                          "QToolButton#shareMenu::menu-indicator { width: 0; image: none; }")
                               .arg(pal.ink.name(QColor::HexArgb), pal.hairline.name(QColor::HexArgb),
                                   pal.chromeHigh.name(QColor::HexArgb)));
    ch->addWidget(m_share, 0, Qt::AlignVCenter);
    m_star = new QuietPinStar(m_cluster);
    m_star->setObjectName(QStringLiteral("topBarStar"));
    m_star->setScheme(m_scheme);
    connect(m_star, &QAbstractButton::clicked, this, &WindowTopRowView::starClicked);
    ch->addWidget(m_star, 0, Qt::AlignVCenter);
    h->addWidget(m_cluster, 0, Qt::AlignBottom);
}

void WindowTopRowView::apply(const State& state)
{
    setFixedHeight(state.settings ? 0 : int(state.metrics.topRowHeight));
    setVisible(!state.settings);
    m_leadingChrome->setFixedWidth(int(ShellTopRow::leadingChromeWidth(state.metrics, state.sidebarCollapsed)));
    m_stripSlot->setVisible(state.showsStrip);
    const double stripWidth = ShellTopRow::tabStripAvailableWidth(state.metrics, state.sidebarCollapsed, state.share);
    m_stripSlot->setFixedWidth(int(stripWidth));
    m_stripSlot->layout()->setContentsMargins(0, int(ShellTopRow::tabStripDrop(state.metrics.topRowHeight)), 0, 0);
    if (stripWidth != m_stripWidth) {
        m_stripWidth = stripWidth;
        if (m_lib)
            showTabs(*m_lib);
        else
            m_strip->setAvailableWidth(stripWidth);
    }
    m_share->setVisible(state.share);
    m_star->setVisible(state.share && state.star);
    if (state.share && state.star)
        m_star->setModel(*state.star);
    // Without a meeting capture the button keeps its place in the row but takes no clicks, and says why.
    m_meeting->setLook(ShellTopRow::meetingLook(state.meeting));
    const QString meetingHelp
        = LibraryCopy::text("library.sidebar.meeting_help", "Click to start or stop capturing a meeting note");
    m_meeting->setToolTip(state.meeting ? meetingHelp
                                        : meetingHelp + QLatin1Char('\n')
                + LibraryCopy::text(
                    "library.sidebar.meeting_unavailable", "Meeting capture isn't available in this version."));
    m_meeting->setAccessibleName(m_meeting->toolTip());
    const QString toggleHelp = state.sidebarCollapsed
        ? LibraryCopy::text("library.sidebar.toggle_show", "Show Sidebar")
        : LibraryCopy::text("library.sidebar.toggle_hide", "Hide Sidebar");
    m_panelToggle->setToolTip(toggleHelp);
    m_panelToggle->setAccessibleName(toggleHelp);
}

QWidget* WindowTopRowView::clusterControl(ShellTopRow::ClusterItem item) const
{
    const qsizetype at = ShellTopRow::mainWindowCluster().indexOf(item);
    return at < 0 ? nullptr : m_clusterControls.value(at);
}

void WindowTopRowView::showTabs(const VaultBrowserModel& lib)
{
    m_lib = &lib;
    const NoteTabs& all = m_tabs.tabs();
    const TabStripShown shown = TabStripShown::decide(int(all.tabs.size()), int(all.activeIndex), m_stripWidth);
    m_shownTabs = shown.shown;
    QList<TabStripView::Item> items;
    int activeChip = 0;
    for (const int index : m_shownTabs) {
        const auto& tab = all.tabs[size_t(index)];
        // A tab's note by its path, not a table of every note's icon made again for each change of the vault.
        const VaultDoc* doc = lib.generationCache().selected(tab.noteID, lib.docsGeneration(), lib.docs());
        const std::optional<QString> emoji = doc ? doc->icon : std::nullopt;
        if (index == int(all.activeIndex))
            activeChip = int(items.size());
        items.append({tab.id, m_tabs.tabTitle(tab), tab.isPreview, tab.kind != NoteTabs::Kind::list,
            TabStripItems::icon(tab.kind), emoji});
    }
    m_strip->setAvailableWidth(m_stripWidth - (shown.hidden > 0 ? TabStripShown::badgeWidth : 0));
    m_strip->setItems(items, activeChip);
    m_hiddenBadge->setVisible(shown.hidden > 0);
    m_hiddenBadge->setText(QStringLiteral("+%1").arg(shown.hidden));
    const QString help = shown.hidden == 1 ? LibraryCopy::text("library.tabs.hidden_one", "1 more tab")
                                           : LibraryCopy::text("library.tabs.hidden_many", "%1 more tabs").arg(shown.hidden);
    m_hiddenBadge->setToolTip(help);
    m_hiddenBadge->setAccessibleName(help);
}

int WindowTopRowView::tabAt(int chip) const
{
    if (chip >= 0 && chip < m_shownTabs.size())
        return m_shownTabs[chip];
    // Past the last chip: after the last tab shown.
    return m_shownTabs.isEmpty() ? chip : m_shownTabs.last() + 1;
}

void WindowTopRowView::showHiddenTabs()
{
    QMenu menu(this);
    menu.setPalette(quietWidgetPalette(m_scheme)); // a pop-up takes no palette from its parent
    const NoteTabs& all = m_tabs.tabs();
    for (int i = 0; i < int(all.tabs.size()); ++i) {
        if (m_shownTabs.contains(i))
            continue;
        QAction* a = menu.addAction(m_tabs.tabTitle(all.tabs[size_t(i)]));
        connect(a, &QAction::triggered, this, [this, i] { m_tabs.activateTab(i); });
    }
    menu.exec(m_hiddenBadge->mapToGlobal(QPoint(0, m_hiddenBadge->height())));
}

} // namespace tollvane
