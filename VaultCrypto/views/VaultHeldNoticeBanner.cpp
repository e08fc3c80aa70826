#include "VaultCrypto/views/VaultHeldNoticeBanner.h"
#include "VaultCrypto/VaultHeldNoticeModel.h"
#include "VaultCrypto/VaultUnlockCopy.h"
#include "VaultCrypto/views/VaultQuietStyles.h"
#include "design/QuietPal.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace tollvane {

VaultHeldNoticeBanner::VaultHeldNoticeBanner(ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_model(new VaultHeldNoticeModel(this))
    , m_scheme(scheme)
{
    setObjectName(QStringLiteral("vaultHeldNotice"));
    const QuietPal pal(scheme);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 11);
    row->setSpacing(12);
    const auto secondary = [&](QLabel* l) {
        QPalette palette = l->palette();
        palette.setColor(QPalette::WindowText, pal.soft);
        l->setPalette(palette);
        return l;
    };
    row->addWidget(new VaultPadlockGlyph(pal.soft, 16), 0, Qt::AlignTop);
    auto* body = secondary(new QLabel(VaultUnlockCopy::heldBody()));
    body->setWordWrap(true);
    QFont font = body->font();
    font.setPixelSize(12);
    body->setFont(font);
    row->addWidget(body, 1, Qt::AlignTop);
    row->addSpacing(8);
    m_dismiss = new QPushButton(VaultUnlockCopy::heldDismiss());
    connect(m_dismiss, &QPushButton::clicked, m_model, &VaultHeldNoticeModel::dismiss);
    row->addWidget(m_dismiss, 0, Qt::AlignTop);
    connect(m_model, &VaultHeldNoticeModel::changed, this, &VaultHeldNoticeBanner::sync);
    sync();
}

void VaultHeldNoticeBanner::sync()
{
    setVisible(m_model->isShown());
}

void VaultHeldNoticeBanner::paintEvent(QPaintEvent*)
{
    const QuietPal pal(m_scheme);
    QPainter p(this);
    p.fillRect(rect(), pal.chrome);
    p.fillRect(QRect(0, height() - 1, width(), 1), pal.hairline);
}

} // namespace tollvane
