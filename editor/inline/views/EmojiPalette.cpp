#include "editor/inline/views/EmojiPalette.h"

#include "design/L10n.h"
#include "design/QuietPal.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

namespace tollvane {

EmojiPalette::EmojiPalette(const QList<EmojiCatalog::Entry>& entries, QWidget* parent)
    : QWidget(parent)
    , m_entries(entries)
{
    setObjectName(u"emojiPalette"_qs);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    m_search = new QLineEdit(this);
    m_search->setObjectName(u"emojiSearch"_qs);
    m_search->setPlaceholderText(
        L10n::string(u"library.emoji.search_placeholder"_qs, u"Library"_qs, u"Search emoji"_qs));
    m_search->setClearButtonEnabled(true);
    column->addWidget(m_search);
    m_grid = new QListWidget(this);
    m_grid->setObjectName(u"emojiGrid"_qs);
    m_grid->setViewMode(QListView::IconMode);
    m_grid->setResizeMode(QListView::Adjust);
    m_grid->setMovement(QListView::Static);
    m_grid->setUniformItemSizes(true);
    m_grid->setGridSize(QSize(34, 34));
    m_grid->setFrameShape(QFrame::NoFrame);
    m_grid->setMouseTracking(true);
    QFont f = m_grid->font();
    f.setPixelSize(20);
    m_grid->setFont(f);
    column->addWidget(m_grid, 1);
    setFixedSize(9 * 34 + 20 + m_grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4, 340);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& q) { fill(q); });
    // Return in the search takes the first match.
    connect(m_search, &QLineEdit::returnPressed, this, [this] {
        QListWidgetItem* item = m_grid->currentItem() ? m_grid->currentItem() : m_grid->item(0);
        if (item)
            emit picked(item->text());
    });
    connect(m_grid, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { emit picked(item->text()); });
    connect(m_grid, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { emit picked(item->text()); });
    fill(QStringView());
    m_search->setFocus();
}

void EmojiPalette::setScheme(ColorScheme scheme)
{
    setPalette(quietWidgetPalette(scheme));
    setAutoFillBackground(true);
}

void EmojiPalette::fill(QStringView query)
{
    m_grid->clear();
    for (const EmojiCatalog::Entry& e : EmojiCatalog::filtered(m_entries, query)) {
        auto* item = new QListWidgetItem(e.emoji, m_grid);
        item->setTextAlignment(Qt::AlignCenter);
        item->setToolTip(e.name);
        item->setData(Qt::AccessibleTextRole, e.name);
        item->setSizeHint(QSize(32, 32));
    }
    if (m_grid->count() > 0)
        m_grid->setCurrentRow(0);
}

} // namespace tollvane
