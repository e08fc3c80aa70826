#include "window/main/views/RecoveryOfferBar.h"

#include "window/notechrome/LibraryCopy.h"
#include "window/notepage/NoteDraftSession.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace tollvane {

RecoveryOfferBar::RecoveryOfferBar(NoteDraftSession& session, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
{
    setObjectName(QStringLiteral("recoveryBar"));
    auto* row = new QHBoxLayout(this);
    m_text = new QLabel(this);
    m_text->setWordWrap(true);
    row->addWidget(m_text, 1);
    auto* restore = new QPushButton(LibraryCopy::text("library.recovery.restore", "Restore"), this);
    restore->setObjectName(QStringLiteral("restoreRecovery"));
    auto* discard = new QPushButton(LibraryCopy::text("library.recovery.discard", "Discard"), this);
    connect(restore, &QPushButton::clicked, this, &RecoveryOfferBar::restore);
    connect(discard, &QPushButton::clicked, this, &RecoveryOfferBar::discard);
    row->addWidget(restore);
    row->addWidget(discard);
    hide();
}

void RecoveryOfferBar::offerKept()
{
    if (!m_session.takeOfferedRecovery())
        return;
    const auto& offered = *m_session.offeredRecovery();
    offer(offered.title.isEmpty() ? QFileInfo(offered.notePath).completeBaseName() : offered.title);
}

void RecoveryOfferBar::restore()
{
    const auto record = m_session.restoreRecovery();
    if (!record)
        return;
    hide();
    emit restored(record->notePath);
}

void RecoveryOfferBar::discard()
{
    m_session.discardRecovery();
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
