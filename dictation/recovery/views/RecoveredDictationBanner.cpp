#include "dictation/recovery/views/RecoveredDictationBanner.h"

#include "design/Brutal.h"
#include "design/L10n.h"
#include "design/Pal.h"
#include "design/views/BrandButton.h"
#include "dictation/recovery/RecoveredDictationBannerModel.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace tollvane {

namespace {

QString text(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Library"), QString::fromUtf8(english));
}

} // namespace

RecoveredDictationBanner::RecoveredDictationBanner(
    RecoveredDictationBannerModel& model, ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_scheme(scheme)
{
    const Pal pal(scheme);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(10);

    m_icon = new QLabel(QStringLiteral("↩"), this);
    QFont iconFont = font();
    iconFont.setPixelSize(13);
    iconFont.setBold(true);
    m_icon->setFont(iconFont);

    m_message = new QLabel(text("library.recovered_banner.message",
                               "Tollvane quit unexpectedly during a dictation. Your words were saved."),
        this);
    QFont messageFont = font();
    messageFont.setPixelSize(13);
    messageFont.setWeight(QFont::DemiBold);
    m_message->setFont(messageFont);
    m_message->setWordWrap(true);
    for (QLabel* label : {m_icon, m_message}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, pal.ink);
        label->setPalette(palette);
    }

    m_primary = new BrandButton(this);
    m_dismiss = new BrandButton(this);
    m_dismiss->setText(text("library.recovered_banner.dismiss", "Dismiss"));

    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addWidget(m_message, 1, Qt::AlignVCenter);
    row->addStretch(0);
    row->addWidget(m_primary, 0, Qt::AlignVCenter);
    row->addWidget(m_dismiss, 0, Qt::AlignVCenter);

    connect(m_primary, &QPushButton::clicked, this, [this] {
        if (const auto record = m_model.pending()) {
            if (m_model.pendingNoteURL())
                m_model.openNote(*record);
            else
                m_model.copyText(*record);
        }
    });
    connect(m_dismiss, &QPushButton::clicked, this, [this] {
        if (const auto record = m_model.pending())
            m_model.acknowledge(*record);
    });
    connect(&m_model, &RecoveredDictationBannerModel::changed, this, &RecoveredDictationBanner::sync);
    // Becoming active again may bring a newer recovery.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            m_model.refresh();
    });
    sync();
}

void RecoveredDictationBanner::sync()
{
    setVisible(m_model.pending().has_value());
    m_primary->setText(m_model.pendingNoteURL() ? text("library.recovered_banner.open_note", "Open Note")
                                                : text("library.recovered_banner.copy_text", "Copy Text"));
    m_primary->updateGeometry();
}

void RecoveredDictationBanner::paintEvent(QPaintEvent*)
{
    const Pal pal(m_scheme);
    QPainter p(this);
    // The face and its border inside the outline; no shadow.
    const Brutal frame {{Brutal::Shape::Kind::roundedRectangle, 14}, pal.panel, 0, pal.keyline};
    frame.behind(p, QRectF(rect()));
    frame.over(p, QRectF(rect()));
}

} // namespace tollvane
