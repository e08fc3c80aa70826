#include "VaultCrypto/views/LockedNoteReaderView.h"
#include "VaultCrypto/VaultUnlockCopy.h"
#include "VaultCrypto/views/VaultUnlockCard.h"
#include "design/Pal.h"
#include "vault/VaultSessionEvents.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tollvane {

LockedNoteReaderView::LockedNoteReaderView(const QString& title, ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("lockedNoteReader"));
    const Pal pal(scheme);
    auto* column = VaultUnlockCard::pageColumn(this, 12);
    QFont heading = font();
    heading.setWeight(QFont::DemiBold);
    column->addWidget(VaultUnlockCard::pageLabel(title, heading, 17, pal.ink));
    column->addWidget(VaultUnlockCard::pageLabel(VaultUnlockCopy::lockedReaderBody(), font(), 13, pal.soft));
    column->addSpacing(4);
    m_button = new QPushButton(VaultUnlockCopy::unlockTitle());
    m_button->setDefault(true);
    m_button->setAutoDefault(true);
    connect(m_button, &QPushButton::clicked, this, [] { VaultSessionEvents::shared().announceResolved(); });
    column->addWidget(m_button, 0, Qt::AlignLeft);
    column->addStretch(1);
}

} // namespace tollvane
