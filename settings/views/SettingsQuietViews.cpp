#include "settings/views/SettingsQuietViews.h"
#include "design/DesktopSymbol.h"
#include "design/L10n.h"
#include "design/QuietPal.h"

#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tollvane {

namespace {

QString colorCss(const QColor& c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

} // namespace

QColor SettingsQuietStyle::amber(double alpha)
{
    QColor c(0xFF, 0xC3, 0x00);
    c.setAlphaF(float(alpha));
    return c;
}

QFont SettingsQuietStyle::font(double pixelSize, QFont::Weight weight)
{
    QFont f;
    f.setPixelSize(int(std::lround(pixelSize)));
    f.setWeight(weight);
    return f;
}

QVBoxLayout* SettingsQuietStyle::labeledBlock(
    QVBoxLayout* into, const QString& title, const QString& hint, const QuietPal& pal, QWidget* parent)
{
    auto* block = new QVBoxLayout;
    block->setSpacing(6);
    block->addWidget(label(title, 13, QFont::Medium, pal.ink, parent));
    if (!hint.isEmpty())
        block->addWidget(label(hint, 12, QFont::Normal, pal.soft, parent));
    into->addLayout(block);
    return block;
}

QVBoxLayout* SettingsQuietStyle::cardColumn(QWidget* host, ColorScheme scheme, int spacing, QWidget** card)
{
    auto* frame = new QVBoxLayout(host);
    frame->setContentsMargins(0, 0, 0, 0);
    auto* face = new QuietSettingsCard(scheme, host);
    frame->addWidget(face);
    auto* column = new QVBoxLayout(face);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(spacing);
    *card = face;
    return column;
}

QWidget* SettingsQuietStyle::divider(const QuietPal& pal, QWidget* parent)
{
    auto* rule = new QWidget(parent);
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QPalette p = rule->palette();
    p.setColor(QPalette::Window, pal.hairline);
    rule->setPalette(p);
    return rule;
}

void SettingsQuietStyle::narrowable(QWidget* control, int floor)
{
    control->setMinimumWidth(floor);
    QSizePolicy policy = control->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Preferred);
    control->setSizePolicy(policy);
}

QPixmap SettingsQuietStyle::symbol(const QString& name, const QColor& color, double size, qreal dpr)
{
    return DesktopSymbol::pixmap(name, color, size, dpr);
}

QString SettingsQuietStyle::text(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Settings"), QString::fromUtf8(english));
}

QLabel* SettingsQuietStyle::label(
    const QString& text, double size, QFont::Weight weight, const QColor& color, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(font(size, weight));
    l->setWordWrap(true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

SettingsPaneHeader::SettingsPaneHeader(
    QString title, std::optional<QString> subtitle, ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_title(std::move(title))
    , m_subtitle(std::move(subtitle))
{
    const QuietPal pal(scheme);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* titleLabel = new QLabel(m_title, this);
    titleLabel->setObjectName(QStringLiteral("settingsPaneTitle"));
    QFont f = SettingsQuietStyle::font(22, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, -0.22);
    titleLabel->setFont(f);
    titleLabel->setStyleSheet(QStringLiteral("color: %1;").arg(colorCss(pal.ink)));
    column->addWidget(titleLabel);
    if (m_subtitle) {
        m_subtitleLabel = new QLabel(*m_subtitle, this);
        m_subtitleLabel->setWordWrap(true);
        m_subtitleLabel->setFont(SettingsQuietStyle::font(13, QFont::Normal));
        m_subtitleLabel->setStyleSheet(QStringLiteral("color: %1;").arg(colorCss(pal.soft)));
        column->addWidget(m_subtitleLabel);
    }
}

SettingsSectionTitle::SettingsSectionTitle(const QString& text, ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(text, this);
    label->setFont(SettingsQuietStyle::font(13, QFont::DemiBold));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colorCss(QuietPal(scheme).ink)));
    row->addWidget(label);
}

QuietSettingsCard::QuietSettingsCard(ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_scheme(scheme)
{
}

void QuietSettingsCard::paintEvent(QPaintEvent*)
{
    const QuietPal pal(m_scheme);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5); // the border stays inside the edge
    p.setPen(QPen(pal.keyline, 1));
    p.setBrush(pal.panelSub);
    p.drawRoundedRect(r, 10, 10);
}

QuietSwitch::QuietSwitch(ColorScheme scheme, QWidget* parent)
    : QAbstractButton(parent)
    , m_scheme(scheme)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(32, 18);
    setFocusPolicy(Qt::TabFocus);
}

std::pair<QColor, QColor> QuietSwitch::colors(ColorScheme scheme, bool on)
{
    if (on)
        return {SettingsQuietStyle::amber(), QColor(0x14, 0x14, 0x14)};
    QColor track = scheme == ColorScheme::dark ? QColor(0xFF, 0xFD, 0xF7) : QColor(0x14, 0x14, 0x14);
    track.setAlphaF(0.18f);
    const QColor knob = scheme == ColorScheme::dark ? QColor(0xFF, 0xFD, 0xF7) : QColor(Qt::white);
    return {track, knob};
}

void QuietSwitch::paintEvent(QPaintEvent*)
{
    const auto [track, knob] = colors(m_scheme, isChecked());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.45);
    p.setPen(Qt::NoPen);
    p.setBrush(track);
    p.drawRoundedRect(QRectF(0, 0, 32, 18), 9, 9);
    p.setBrush(knob);
    p.drawEllipse(QRectF(isChecked() ? 16 : 2, 2, 14, 14));
}

QuietSwitchRow::QuietSwitchRow(const QString& label, ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(label, this))
    , m_switch(new QuietSwitch(scheme, this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_label->setFont(SettingsQuietStyle::font(13, QFont::Normal));
    m_label->setStyleSheet(QStringLiteral("color: %1;").arg(colorCss(QuietPal(scheme).ink)));
    row->addWidget(m_label);
    row->addStretch(1);
    row->addWidget(m_switch);
    m_switch->setAccessibleName(label);
    const auto describe = [this] {
        m_switch->setAccessibleDescription(m_switch->isChecked()
                ? L10n::string(
                    QStringLiteral("settings.quiet.switch_on"), QStringLiteral("Settings"), QStringLiteral("On"))
                : L10n::string(
                    QStringLiteral("settings.quiet.switch_off"), QStringLiteral("Settings"), QStringLiteral("Off")));
    };
    connect(m_switch, &QAbstractButton::toggled, this, describe);
    describe();
}

} // namespace tollvane
