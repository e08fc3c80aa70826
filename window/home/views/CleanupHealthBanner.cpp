#include "window/home/views/CleanupHealthBanner.h"

#include "cleanup/CleanupHealthModel.h"
#include "design/Brand.h"
#include "design/Brutal.h"
#include "design/DesktopSymbol.h"
#include "design/L10n.h"
#include "design/Pal.h"
#include "design/views/BrandButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace tollvane {

namespace {

QString text(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("CleanupHealth"), QString::fromUtf8(english));
}

} // namespace

CleanupHealthBanner::CleanupHealthBanner(CleanupHealthModel& model, ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_scheme(scheme)
{
    setObjectName(QStringLiteral("cleanupHealthBanner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(10);
    m_icon = new QLabel(this);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("cleanupHealthMessage"));
    QFont messageFont = font();
    messageFont.setPixelSize(13);
    messageFont.setWeight(QFont::DemiBold);
    m_message->setFont(messageFont);
    m_message->setWordWrap(true);
    m_action = new BrandButton(this);
    m_action->setObjectName(QStringLiteral("cleanupHealthAction"));
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addWidget(m_message, 1, Qt::AlignVCenter);
    row->addWidget(m_action, 0, Qt::AlignVCenter);

    connect(m_action, &QPushButton::clicked, this, [this] {
        if (m_model.state().kind == CleanupHealth::State::Kind::degraded)
            m_model.retry();
        else if (m_model.state().kind == CleanupHealth::State::Kind::dead)
            emit openSettingsRequested();
    });
    connect(&m_model, &CleanupHealthModel::changed, this, &CleanupHealthBanner::sync);
    sync();
}

bool CleanupHealthBanner::alert() const
{
    const CleanupHealth::State::Kind kind = m_model.state().kind;
    return kind == CleanupHealth::State::Kind::degraded || kind == CleanupHealth::State::Kind::dead;
}

void CleanupHealthBanner::sync()
{
    using Kind = CleanupHealth::State::Kind;
    const CleanupHealth::State state = m_model.state();
    const std::optional<QString> message = CleanupHealthCopy::message(state, m_model.provider());
    setVisible(message.has_value());
    if (!message)
        return;
    m_message->setText(*message);
    balanceMessage();
    const QColor ink = alert() ? Brand::ink() : Pal(m_scheme).ink;
    for (QLabel* label : {m_icon, m_message}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, ink);
        label->setPalette(palette);
    }
    const QString symbol
        = alert() ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("info.circle.fill");
    const QPixmap icon = DesktopSymbol::pixmap(symbol, ink, 13, devicePixelRatioF());
    if (icon.isNull()) {
        QFont glyph = font();
        glyph.setPixelSize(13);
        glyph.setBold(true);
        m_icon->setFont(glyph);
        m_icon->setText(alert() ? QStringLiteral("!") : QStringLiteral("i"));
    } else {
        m_icon->setPixmap(icon);
    }

    const bool probing = m_model.probeState() == CleanupHealthRetry::ProbeState::probing;
    switch (state.kind) {
    case Kind::degraded:
        m_action->setText(probing ? text("cleanup_health.retry.retrying", "Retrying…")
                                  : text("cleanup_health.retry.button", "Retry"));
        m_action->setBusy(probing);
        m_action->show();
        break;
    case Kind::dead:
        m_action->setText(text("cleanup_health.retry.open_settings", "Open Settings"));
        m_action->setBusy(false);
        m_action->show();
        break;
    case Kind::ok:
    case Kind::disabled:
        m_action->hide();
        break;
    }
    update();
}

void CleanupHealthBanner::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    balanceMessage();
}

void CleanupHealthBanner::balanceMessage()
{
    const int width = m_message->width();
    const QString text = m_message->text();
    const QFontMetrics metrics(m_message->font());
    int right = 0;
    if (metrics.horizontalAdvance(text) > width) {
        // The break that makes the wider of the two lines narrowest.
        int best = width + 1;
        for (qsizetype at = text.indexOf(u' '); at >= 0; at = text.indexOf(u' ', at + 1))
            best = std::min(best,
                std::max(metrics.horizontalAdvance(text.left(at)), metrics.horizontalAdvance(text.mid(at + 1))));
        // A little room over the measured line, so the wider one is never wrapped again.
        constexpr int slack = 4;
        if (best + slack <= width)
            right = width - best - slack;
    }
    if (m_message->contentsMargins().right() != right)
        m_message->setContentsMargins(0, 0, right, 0);
}

void CleanupHealthBanner::paintEvent(QPaintEvent*)
{
    const Pal pal(m_scheme);
    QPainter p(this);
    // The face and its border inside the outline; no shadow.
    const Brutal frame {{Brutal::Shape::Kind::roundedRectangle, 14}, alert() ? Brand::coral() : pal.panel, 0,
        alert() ? Brand::ink() : pal.keyline};
    frame.behind(p, QRectF(rect()));
    frame.over(p, QRectF(rect()));
}

} // namespace tollvane
