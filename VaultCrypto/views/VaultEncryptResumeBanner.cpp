#include "VaultCrypto/views/VaultEncryptResumeBanner.h"
#include "VaultCrypto/VaultEncryptResume.h"
#include "VaultCrypto/VaultEncryptionCopy.h"
#include "VaultCrypto/VaultUnlockCopy.h"
#include "VaultCrypto/views/EncryptionSheetParts.h"
#include "VaultCrypto/views/VaultQuietStyles.h"
#include "design/QuietPal.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tollvane {

VaultEncryptResumeBanner::VaultEncryptResumeBanner(VaultEncryptResumeNotice& notice, ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_notice(notice)
    , m_scheme(scheme)
{
    setObjectName(QStringLiteral("vaultEncryptResumeBanner"));
    const QuietPal pal(scheme);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 11);
    row->setSpacing(12);
    row->addWidget(new VaultSpinner(scheme, 14), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* resumed = EncryptionSheetParts::caption(VaultUnlockCopy::encryption("encryption.migration.resumed",
        "Picking up where the last run stopped. Notes that are already encrypted are left alone."), pal.soft);
    QFont font = resumed->font();
    font.setPixelSize(13);
    resumed->setFont(font);
    texts->addWidget(resumed);
    m_progress = EncryptionSheetParts::caption(QString(), pal.soft);
    m_progress->setObjectName(QStringLiteral("vaultEncryptResumeProgress"));
    texts->addWidget(m_progress);
    row->addLayout(texts, 1);
    row->addSpacing(8);
    connect(&m_notice, &VaultEncryptResumeNotice::changed, this, &VaultEncryptResumeBanner::sync);
    sync();
}

bool VaultEncryptResumeBanner::isShown() const
{
    return m_notice.progress().has_value();
}

QString VaultEncryptResumeBanner::progressText() const
{
    return m_progress->text();
}

void VaultEncryptResumeBanner::sync()
{
    if (const auto p = m_notice.progress())
        m_progress->setText(VaultEncryptionCopy::migrationProgress(p->completed, p->total));
    setVisible(isShown());
}

void VaultEncryptResumeBanner::paintEvent(QPaintEvent*)
{
    const QuietPal pal(m_scheme);
    QPainter p(this);
    p.fillRect(rect(), pal.chrome);
    p.fillRect(QRect(0, height() - 1, width(), 1), pal.hairline);
}

} // namespace tollvane
