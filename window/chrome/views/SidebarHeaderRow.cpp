#include "window/chrome/views/SidebarHeaderRow.h"

#include "design/Brand.h"
#include "design/L10n.h"
#include "design/Pal.h"
#include "window/chrome/views/ChromePaint.h"
#include "window/chrome/views/ChromeSymbols.h"
#include "window/chrome/views/ShellIconButton.h"

#include <QHBoxLayout>
#include <QPainter>

namespace tollvane {

using namespace ChromePaint;

namespace {

QString lib(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Library"), QString::fromUtf8(english));
}

} // namespace

ShellBrandChip::ShellBrandChip(std::optional<QImage> markImage, QWidget* parent)
    : QWidget(parent)
    , m_mark(std::move(markImage))
{
    setFixedSize(22, 22);
}

QImage ShellBrandChip::mark() const
{
    if (m_mark)
        return *m_mark;
    return QImage(QStringLiteral(":/Mascot-podcaster.png"));
}

void ShellBrandChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillPath(rounded(rect(), 6), Brand::yellow());
    const QImage img = mark();
    if (img.isNull())
        return;
    // Scaled to fit the inner 18-point square, aspect kept.
    const QSizeF fitted = QSizeF(img.size()).scaled(QSizeF(18, 18), Qt::KeepAspectRatio);
    p.drawImage(QRectF(QPointF(2 + (18 - fitted.width()) / 2, 2 + (18 - fitted.height()) / 2), fitted), img);
}

SidebarBrandButton::SidebarBrandButton(ColorScheme scheme, std::optional<QImage> markImage, QWidget* parent)
    : QAbstractButton(parent)
    , m_scheme(scheme)
    , m_chip(new ShellBrandChip(std::move(markImage), this))
{
    setToolTip(lib("library.sidebar.brand_menu_help", "Account"));
    setAccessibleName(toolTip());
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(28);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_chip->move(6, 3);
    m_chip->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SidebarBrandButton::enterEvent(QEnterEvent*)
{
    m_hovered = true;
    update();
}

void SidebarBrandButton::leaveEvent(QEvent*)
{
    m_hovered = false;
    update();
}

void SidebarBrandButton::paintEvent(QPaintEvent*)
{
    const Pal pal(m_scheme);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_hovered)
        p.fillPath(rounded(rect(), 6), pal.chromeHigh);
    QFont f = systemFont(13, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.065);
    p.setFont(f);
    p.setPen(pal.ink);
    const QString word = QStringLiteral("Tollvane");
    const double x = 6 + 22 + 8;
    const double w = QFontMetricsF(f).horizontalAdvance(word);
    p.drawText(QRectF(x, 0, w + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, word);
    ChromeSymbols::paint(
        p, QStringLiteral("chevron.down"), QRectF(x + w + 8, 8, 12, 12), m_hovered ? pal.ink : pal.soft, 9.84);
}

SidebarHeaderRow::SidebarHeaderRow(
    ColorScheme scheme, std::optional<QImage> markImage, Actions actions, QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(42);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    const bool dark = scheme == ColorScheme::dark;
    m_brand = new SidebarBrandButton(scheme, std::move(markImage), this);
    m_search = new ShellIconButton({.systemImage = QStringLiteral("magnifyingglass"), .isDark = dark,
                                       .help = lib("library.cluster.search_help", "Search notes")},
        this);
    m_compose = new ShellIconButton({.systemImage = QStringLiteral("square.and.pencil"), .isDark = dark,
                                        .help = lib("library.sidebar.new_note_button", "New note")},
        this);
    row->addWidget(m_brand, 1);
    row->addWidget(m_search);
    row->addWidget(m_compose);
    const auto wire = [](QAbstractButton* b, std::function<void()> f) {
        QObject::connect(b, &QAbstractButton::clicked, b, [f = std::move(f)] {
            if (f)
                f();
        });
    };
    wire(m_brand, actions.onBrand);
    wire(m_search, actions.onSearch);
    wire(m_compose, actions.onCompose);
}

} // namespace tollvane
