#include "meetings/recovery/views/RecoveredMeetingBannerView.h"

#include "design/Brutal.h"
#include "design/L10n.h"
#include "design/Pal.h"
#include "design/views/BrandButton.h"
#include "meetings/recovery/RecoveredMeetingBanner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace tollvane {

namespace {

QString bannerText(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Library"), QString::fromUtf8(english));
}

} // namespace

RecoveredMeetingBannerView::RecoveredMeetingBannerView(
    RecoveredMeetingBannerModel& model, ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_scheme(scheme)
{
    const Pal pal(scheme);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(10);

    auto* icon = new QLabel(QStringLiteral("↩"), this);
    QFont iconFont = font();
    iconFont.setPixelSize(13);
    iconFont.setBold(true);
    icon->setFont(iconFont);
    m_message = new QLabel(bannerText("library.recovered_meeting_banner.message",
                               "Tollvane quit during a meeting. Its note was saved from what was recorded."),
        this);
    QFont messageFont = font();
    messageFont.setPixelSize(13);
    messageFont.setWeight(QFont::DemiBold);
    m_message->setFont(messageFont);
    m_message->setWordWrap(true);
    for (QLabel* label : {icon, m_message}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, pal.ink);
        label->setPalette(palette);
    }
    m_open = new BrandButton(this);
    m_open->setText(bannerText("library.recovered_banner.open_note", "Open Note"));
    m_dismiss = new BrandButton(this);
    m_dismiss->setText(bannerText("library.recovered_banner.dismiss", "Dismiss"));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addWidget(m_message, 1, Qt::AlignVCenter);
    row->addWidget(m_open, 0, Qt::AlignVCenter);
    row->addWidget(m_dismiss, 0, Qt::AlignVCenter);

    connect(m_open, &QPushButton::clicked, &m_model, &RecoveredMeetingBannerModel::openNote);
    connect(m_dismiss, &QPushButton::clicked, &m_model, &RecoveredMeetingBannerModel::dismiss);
    connect(&m_model, &RecoveredMeetingBannerModel::changed, this, &RecoveredMeetingBannerView::sync);
    sync();
}

void RecoveredMeetingBannerView::sync()
{
    setVisible(m_model.pending().has_value());
}

void RecoveredMeetingBannerView::paintEvent(QPaintEvent*)
{
    const Pal pal(m_scheme);
    QPainter p(this);
    const Brutal frame {{Brutal::Shape::Kind::roundedRectangle, 14}, pal.panel, 0, pal.keyline};
    frame.behind(p, QRectF(rect()));
    frame.over(p, QRectF(rect()));
}

} // namespace tollvane
