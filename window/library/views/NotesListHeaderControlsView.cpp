#include "window/library/views/NotesListHeaderControlsView.h"

#include "design/AccentDarkVariant.h"
#include "design/Brand.h"
#include "design/Pal.h"
#include "window/chrome/views/ChromePaint.h"
#include "window/chrome/views/ShellIconButton.h"
#include "window/library/NotesListHeaderControls.h"
#include "window/sidebar/views/LibrarySymbols.h"
#include "window/notechrome/LibraryCopy.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

namespace tollvane {

namespace {

constexpr double ruleOpacity = 0.5714285714285714;

QColor rgb(quint32 hex, double alpha)
{
    return QColor::fromRgbF(float((hex >> 16) & 0xFF) / 255.f, float((hex >> 8) & 0xFF) / 255.f,
        float(hex & 0xFF) / 255.f, float(alpha));
}

// The small arrow button that opens the sort menu.
class SortGlyphButton : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;
    bool dark = false;
    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        LibrarySymbols::paint(p, QStringLiteral("arrow.up.arrow.down"), QRectF(6, 6, 12, 12),
            Pal(dark ? ColorScheme::dark : ColorScheme::light).soft);
    }
};

QString sortHelp()
{
    return LibraryCopy::text("library.noteslist.sort_help", "Sort notes");
}

QString groupingHelp()
{
    return LibraryCopy::text("library.noteslist.grouping_help", "Group notes by folder");
}

} // namespace

NotesListPill::NotesListPill(QString glyph, QWidget* parent)
    : QAbstractButton(parent)
    , m_glyph(std::move(glyph))
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void NotesListPill::setLabel(const QString& label)
{
    setText(label);
    updateGeometry();
    update();
}

void NotesListPill::setLit(bool lit, bool isDark)
{
    m_lit = lit;
    m_dark = isDark;
    update();
}

QSize NotesListPill::sizeHint() const
{
    const QFontMetrics fm(ChromePaint::systemFont(11.5));
    return {10 + 12 + 6 + fm.horizontalAdvance(text()) + 10, std::max(12, fm.height()) + 6};
}

void NotesListPill::paintEvent(QPaintEvent*)
{
    const Pal pal(m_dark ? ColorScheme::dark : ColorScheme::light);
    const quint32 yellow = 0xFFC300;
    const quint32 pastel = AccentDarkVariant::pastel(yellow);
    const QColor litForeground = m_dark ? rgb(pastel, 1) : Brand::ink();
    const QColor litFill = m_dark ? rgb(pastel, 0.16) : rgb(yellow, 1);
    const QColor litBorder = m_dark ? rgb(pastel, 0.3) : rgb(yellow, 0.3);
    QColor restBorder = pal.keyline;
    restBorder.setAlphaF(float(restBorder.alphaF() * ruleOpacity));
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = r.height() / 2;
    if (m_lit)
        p.fillPath(ChromePaint::rounded(r, radius), litFill);
    p.setPen(QPen(m_lit ? litBorder : restBorder, 1));
    p.drawPath(ChromePaint::rounded(r, radius));
    const QColor fg = m_lit ? litForeground : pal.soft;
    LibrarySymbols::paint(p, m_glyph, QRectF(10, (height() - 12) / 2.0, 12, 12), fg);
    p.setFont(ChromePaint::systemFont(11.5));
    p.setPen(fg);
    p.drawText(QRect(10 + 12 + 6, 0, width() - 28, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

NotesListHeaderControlsView::NotesListHeaderControlsView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("notesListHeaderControls"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_groupingPill = new NotesListPill(QStringLiteral("rectangle.3.group"), this);
    m_groupingPill->setObjectName(QStringLiteral("groupingPill"));
    m_groupingPill->setToolTip(groupingHelp());
    m_groupingPill->setLabel(LibraryCopy::text("library.noteslist.grouping_pill", "Grouped by folder"));
    connect(m_groupingPill, &QAbstractButton::clicked, this, [this] {
        if (onToggleGrouping)
            onToggleGrouping();
    });
    m_sortPill = new NotesListPill(QStringLiteral("clock"), this);
    m_sortPill->setObjectName(QStringLiteral("sortPill"));
    m_sortPill->setToolTip(sortHelp());
    connect(m_sortPill, &QAbstractButton::clicked, this, [this] { openSortMenu(m_sortPill); });
    auto* sort = new SortGlyphButton(this);
    sort->setObjectName(QStringLiteral("sortButton"));
    sort->setToolTip(sortHelp());
    sort->setCursor(Qt::PointingHandCursor);
    sort->setFixedSize(24, 24);
    m_sortButton = sort;
    connect(m_sortButton, &QAbstractButton::clicked, this, [this] { openSortMenu(m_sortButton); });
    for (NotesListHeaderControls::Item item : NotesListHeaderControls::items()) {
        switch (item) {
        case NotesListHeaderControls::Item::groupingPill:
            row->addWidget(m_groupingPill);
            break;
        case NotesListHeaderControls::Item::sortPill:
            row->addWidget(m_sortPill);
            break;
        case NotesListHeaderControls::Item::rowsButton:
            row->addWidget(new QWidget(this)); // replaced by rebuildButtons
            break;
        case NotesListHeaderControls::Item::sortButton:
            row->addWidget(m_sortButton);
            break;
        case NotesListHeaderControls::Item::composeButton:
            row->addWidget(new QWidget(this));
            break;
        }
    }
    rebuildButtons();
    setState(m_state);
}

void NotesListHeaderControlsView::rebuildButtons()
{
    auto* row = static_cast<QHBoxLayout*>(layout());
    const auto replace = [&](int index, ShellIconButton*& slot, ShellIconButton::Spec spec, const char* name,
                             std::function<void()> NotesListHeaderControlsView::*action) {
        auto* button = new ShellIconButton(std::move(spec), this);
        button->setObjectName(QString::fromLatin1(name));
        connect(button, &QAbstractButton::clicked, this, [this, action] {
            if (this->*action)
                (this->*action)();
        });
        QLayoutItem* old = row->itemAt(index);
        QWidget* oldWidget = old ? old->widget() : nullptr;
        row->insertWidget(index, button);
        if (oldWidget) {
            row->removeWidget(oldWidget);
            delete oldWidget;
        }
        slot = button;
    };
    replace(2, m_rowsButton,
        {QStringLiteral("tablecells"), ShellTopRow::ClusterTint::rest, m_state.isDark, 14, 24, std::nullopt,
            groupingHelp()},
        "rowsButton", &NotesListHeaderControlsView::onToggleGrouping);
    replace(4, m_composeButton,
        {QStringLiteral("square.and.pencil"), ShellTopRow::ClusterTint::rest, m_state.isDark, 14, 24, std::nullopt,
            LibraryCopy::text("library.sidebar.new_note_button", "New note")},
        "composeButton", &NotesListHeaderControlsView::onCompose);
}

void NotesListHeaderControlsView::setState(const State& state)
{
    const bool darkChanged = state.isDark != m_state.isDark;
    m_state = state;
    m_groupingPill->setLit(state.isGrouped, state.isDark);
    m_sortPill->setLit(false, state.isDark);
    m_sortPill->setLabel(LibraryCopy::notesListSortPill(state.sortMode));
    static_cast<SortGlyphButton*>(m_sortButton)->dark = state.isDark;
    m_sortButton->update();
    if (darkChanged)
        rebuildButtons();
}

QMenu* NotesListHeaderControlsView::makeSortMenu(QWidget* parent) const
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("sortMenu"));
    menu->setToolTip(sortHelp());
    for (NoteSortMode mode : NotesListHeaderControls::sortMenuItems(m_state.isSearchActive)) {
        QAction* a = menu->addAction(LibraryCopy::sortModeLabel(mode));
        a->setCheckable(mode == m_state.sortMode);
        a->setChecked(mode == m_state.sortMode);
        a->setData(int(mode));
        connect(a, &QAction::triggered, this, [this, mode] {
            if (onSelectSort)
                onSelectSort(mode);
        });
    }
    return menu;
}

void NotesListHeaderControlsView::openSortMenu(QWidget* anchor)
{
    QMenu* menu = makeSortMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

} // namespace tollvane
