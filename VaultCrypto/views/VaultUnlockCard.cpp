#include "VaultCrypto/views/VaultUnlockCard.h"
#include "design/QuietPal.h"
#include "design/views/QuietViews.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tollvane {

namespace {

QLabel* label(const QString& text, double points, QFont::Weight weight, const QColor& color, int maxWidth)
{
    auto* l = new QLabel(text);
    QFont font = l->font();
    font.setPixelSize(qRound(points));
    font.setWeight(weight);
    l->setFont(font);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    if (maxWidth > 0)
        l->setMaximumWidth(maxWidth);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
    return l;
}

} // namespace

void VaultUnlockCard::install(QWidget* view, QWidget* content, int maxWidth, ColorScheme scheme)
{
    const QuietPal pal(scheme);
    view->setMinimumSize(420, 380);
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, pal.canvas);
    view->setPalette(palette);
    auto* card = new QuietCard(content, 32, false);
    card->setScheme(scheme);
    card->setMaximumWidth(maxWidth);
    auto* outer = new QVBoxLayout(view);
    outer->setContentsMargins(32, 32, 32, 32);
    outer->addStretch(1);
    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch(1);
}

QVBoxLayout* VaultUnlockCard::column(QWidget* page, int spacing)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignHCenter);
    return layout;
}

QLabel* VaultUnlockCard::title(const QString& text, ColorScheme scheme)
{
    // One line: a wrapped title would be given the height of one and cut.
    QLabel* l = label(text, 20, QFont::DemiBold, QuietPal(scheme).ink, 0);
    l->setWordWrap(false);
    return l;
}

QLabel* VaultUnlockCard::body(const QString& text, int maxWidth, ColorScheme scheme)
{
    auto* l = label(text, 12, QFont::Normal, QuietPal(scheme).soft, maxWidth);
    l->setMinimumWidth(maxWidth);
    return l;
}

QLabel* VaultUnlockCard::errorLine(int maxWidth, ColorScheme scheme)
{
    auto* l = label(QString(), 12, QFont::Normal, QuietPal(scheme).coral, maxWidth);
    // A fixed width, so a message of several lines gets the height of all of them.
    l->setFixedWidth(maxWidth);
    l->setObjectName(QStringLiteral("errorLine"));
    l->hide();
    return l;
}

QVBoxLayout* VaultUnlockCard::pageColumn(QWidget* page, int spacing)
{
    auto* content = new QWidget;
    content->setMaximumWidth(520);
    auto* outer = new QHBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(content, 1);
    outer->addStretch(0);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(spacing);
    return column;
}

QLabel* VaultUnlockCard::pageLabel(const QString& text, QFont font, double points, const QColor& color)
{
    auto* l = new QLabel(text);
    font.setPixelSize(qRound(points));
    l->setFont(font);
    l->setWordWrap(true);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
    return l;
}

QHBoxLayout* VaultUnlockCard::buttonRow(QWidget* spinner, QWidget* button)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    row->addWidget(spinner, 0, Qt::AlignVCenter);
    row->addWidget(button, 0, Qt::AlignVCenter);
    row->addStretch(1);
    spinner->hide();
    return row;
}

} // namespace tollvane
