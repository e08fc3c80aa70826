#include "window/main/views/RecoveryOfferBar.h"

#include "window/notechrome/LibraryCopy.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace tollvane {

RecoveryOfferBar::RecoveryOfferBar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("recoveryBar"));
    auto* row = new QHBoxLayout(this);
    m_text = new QLabel(this);
    m_text->setWordWrap(true);
    row->addWidget(m_text, 1);
    auto* restore = new QPushButton(LibraryCopy::text("library.recovery.restore", "Restore"), this);
    restore->setObjectName(QStringLiteral("restoreRecovery"));
    auto* discard = new QPushButton(LibraryCopy::text("library.recovery.discard", "Discard"), this);
    connect(restore, &QPushButton::clicked, this, &RecoveryOfferBar::restoreRequested);
    connect(discard, &QPushButton::clicked, this, &RecoveryOfferBar::discardRequested);
    row->addWidget(restore);
    row->addWidget(discard);
    hide();
}

void RecoveryOfferBar::offer(const QString& noteTitle)
{
    m_text->setText(LibraryCopy::text("library.recovery.offer", "Unsaved edits to “%@” were kept when Tollvane quit.")
                        .replace(QStringLiteral("%@"), noteTitle));
    show();
}

QString RecoveryOfferBar::text() const
{
    return m_text->text();
}

} // namespace tollvane
