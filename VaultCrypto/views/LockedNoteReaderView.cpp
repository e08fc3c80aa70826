#include "VaultCrypto/views/LockedNoteReaderView.h"
#include "VaultCrypto/VaultUnlockCopy.h"
#include "design/Pal.h"
#include "vault/VaultSessionEvents.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tollvane {

LockedNoteReaderView::LockedNoteReaderView(const QString& title, ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("lockedNoteReader"));
    const Pal pal(scheme);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    const auto label = [&](const QString& text, double points, QFont::Weight weight, const QColor& color) {
        auto* l = new QLabel(text);
        QFont font = l->font();
        font.setPointSizeF(points);
        font.setWeight(weight);
        l->setFont(font);
        l->setWordWrap(true);
        l->setMaximumWidth(520 - 48);
        QPalette palette = l->palette();
        palette.setColor(QPalette::WindowText, color);
        l->setPalette(palette);
        return l;
    };
    column->addWidget(label(title, 17, QFont::DemiBold, pal.ink));
    column->addWidget(label(VaultUnlockCopy::lockedReaderBody(), 13, QFont::Normal, pal.soft));
    column->addSpacing(4);
    m_button = new QPushButton(VaultUnlockCopy::unlockTitle());
    m_button->setDefault(true);
    m_button->setAutoDefault(true);
    connect(m_button, &QPushButton::clicked, this, [] { VaultSessionEvents::shared().announceResolved(); });
    column->addWidget(m_button, 0, Qt::AlignLeft);
    column->addStretch(1);
}

} // namespace tollvane
