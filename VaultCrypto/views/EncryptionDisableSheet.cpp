#include "VaultCrypto/views/EncryptionDisableSheet.h"
#include "VaultCrypto/VaultEncryptionCopy.h"
#include "VaultCrypto/VaultUnlockCopy.h"
#include "VaultCrypto/views/EncryptionSheetParts.h"
#include "VaultCrypto/views/VaultQuietStyles.h"
#include "VaultCrypto/views/VaultTwinConflictPanel.h"
#include "design/Brand.h"
#include "design/QuietPal.h"
#include "foundation/MainThread.h"
#include "platform/keychain/Keychain.h"
#include "services/ShellLog.h"
#include "vault/VaultChangeSequence.h"
#include "vault/VaultSessionEvents.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>

namespace tollvane {

using namespace vaultcrypto;
using DPhase = VaultDisableFlow::Phase;
using DEvent = VaultDisableFlow::Event;

namespace {

enum DisablePage { dConfirm, dDecrypting, dSpace, dComplete, dFailed };

Keychain*& disableKeychain()
{
    static Keychain* keychain = nullptr;
    return keychain;
}

QString dis(const char* key, const char* english)
{
    return VaultUnlockCopy::encryption(key, english);
}

} // namespace

void EncryptionDisableSheet::setKeychain(Keychain* keychain)
{
    disableKeychain() = keychain;
}

EncryptionDisableSheet::EncryptionDisableSheet(EncryptionExitRequest request,
    std::function<void(VaultDisableFlow::Phase)> onClose, ColorScheme scheme, QWidget* parent)
    : QDialog(parent)
    , m_request(std::move(request))
    , m_onClose(std::move(onClose))
    , m_scheme(scheme)
    , m_flow(new EncryptionDisableFlowModel(this))
{
    setObjectName(QStringLiteral("encryptionDisableSheet"));
    setWindowTitle(dis("encryption.exit.title", "Turn off Encryption Mode"));
    m_pages = EncryptionSheetParts::frame(this, scheme);
    const QColor soft = QuietPal(scheme).soft;
    const auto cancel = [this] {
        auto* b = EncryptionSheetParts::cancelButton();
        connect(b, &QPushButton::clicked, this, [this] { close(false); });
        return b;
    };
    QVBoxLayout* column;
    {
        QWidget* page = EncryptionSheetParts::page(12, &column);
        column->addWidget(EncryptionSheetParts::title(dis("encryption.exit.title", "Turn off Encryption Mode"), scheme));
        column->addWidget(EncryptionSheetParts::body(dis("encryption.exit.confirmBody",
            "This turns off Encryption Mode and writes every note in your vault back to plain markdown on this Mac. "
            "Your password and recovery phrase will no longer be needed to open them."), scheme));
        m_confirm = new QPushButton(dis("encryption.exit.title", "Turn off Encryption Mode"));
        m_confirm->setObjectName(QStringLiteral("encryptionTurnOff"));
        connect(m_confirm, &QPushButton::clicked, this, &EncryptionDisableSheet::start);
        column->addSpacing(4);
        column->addWidget(EncryptionSheetParts::buttonRow({cancel(), m_confirm}, true));
        m_pages->addWidget(page);
    }
    {
        QWidget* page = EncryptionSheetParts::page(14, &column);
        column->addWidget(EncryptionSheetParts::title(dis("encryption.exit.progressTitle", "Decrypting your vault"), scheme));
        m_bar = EncryptionSheetParts::progressBar();
        column->addWidget(m_bar);
        m_progressLine = EncryptionSheetParts::caption(QString(), soft);
        column->addWidget(m_progressLine);
        m_spinner = new VaultSpinner(scheme, 16);
        column->addWidget(m_spinner, 0, Qt::AlignLeft);
        m_pages->addWidget(page);
    }
    {
        QWidget* page = EncryptionSheetParts::page(12, &column);
        column->addWidget(EncryptionSheetParts::title(dis("encryption.exit.progressTitle", "Decrypting your vault"), scheme));
        column->addWidget(EncryptionSheetParts::body(dis("encryption.migration.space",
            "There is not enough free space on this disk to encrypt your vault safely. Free some space and try again."),
            scheme));
        m_spaceDetail = EncryptionSheetParts::caption(QString(), soft);
        column->addWidget(m_spaceDetail);
        m_spaceContinue = new QPushButton(dis("encryption.continue.button", "Continue"));
        connect(m_spaceContinue, &QPushButton::clicked, this, &EncryptionDisableSheet::start);
        column->addWidget(EncryptionSheetParts::buttonRow({cancel(), m_spaceContinue}, false));
        m_pages->addWidget(page);
    }
    {
        QWidget* page = EncryptionSheetParts::page(12, &column);
        column->addWidget(
            EncryptionSheetParts::completeHeading(dis("encryption.exit.completeTitle", "Encryption is off"), scheme, true));
        column->addWidget(EncryptionSheetParts::body(dis("encryption.exit.completeBody",
            "Your notes are back to plain markdown files you can open in any editor."), scheme));
        m_done = new QPushButton(dis("encryption.done.button", "Done"));
        m_done->setObjectName(QStringLiteral("encryptionDone"));
        connect(m_done, &QPushButton::clicked, this, [this] { close(true); });
        column->addWidget(EncryptionSheetParts::buttonRow({m_done}, false));
        m_pages->addWidget(page);
    }
    {
        QWidget* page = EncryptionSheetParts::page(12, &column);
        m_failedColumn = column;
        column->addWidget(EncryptionSheetParts::title(dis("encryption.exit.failedTitle", "Could not turn off Encryption Mode"), scheme));
        column->addWidget(EncryptionSheetParts::body(dis("encryption.exit.failedBody",
            "Tollvane could not finish decrypting your vault. Nothing was lost, and your notes are still safe. Try "
            "again to pick up where it stopped."), scheme));
        m_failedContinue = new QPushButton(dis("encryption.continue.button", "Continue"));
        m_failedContinue->setObjectName(QStringLiteral("encryptionFailedContinue"));
        connect(m_failedContinue, &QPushButton::clicked, this, &EncryptionDisableSheet::start);
        column->addWidget(EncryptionSheetParts::buttonRow({cancel(), m_failedContinue}, false));
        m_pages->addWidget(page);
    }
    connect(m_flow, &EncryptionDisableFlowModel::changed, this, &EncryptionDisableSheet::sync);
    sync();
}

EncryptionDisableSheet::~EncryptionDisableSheet() = default;

QString EncryptionDisableSheet::shownScreen() const
{
    static const char* const names[] = {"confirm", "decrypting", "insufficientSpace", "complete", "failed"};
    return QLatin1String(names[m_pages->currentIndex()]);
}

QPushButton* EncryptionDisableSheet::primaryButton() const
{
    QPushButton* const buttons[] = {m_confirm, nullptr, m_spaceContinue, m_done, m_failedContinue};
    return buttons[m_pages->currentIndex()];
}

void EncryptionDisableSheet::sync()
{
    const DPhase& phase = m_flow->phase();
    int index = dConfirm;
    switch (phase.kind) {
    case DPhase::Kind::confirm: index = dConfirm; break;
    case DPhase::Kind::decrypting:
        index = dDecrypting;
        m_bar->setVisible(phase.b >= 1);
        m_progressLine->setVisible(phase.b >= 1);
        m_spinner->setVisible(phase.b < 1);
        m_bar->setValue(phase.b >= 1 ? int(1000 * double(phase.a) / double(phase.b)) : 0);
        m_progressLine->setText(VaultEncryptionCopy::migrationProgress(phase.a, phase.b));
        break;
    case DPhase::Kind::insufficientSpace:
        index = dSpace;
        m_spaceDetail->setText(VaultEncryptionCopy::migrationSpaceDetail(
            VaultEncryptionCopy::fileSize(phase.a), VaultEncryptionCopy::fileSize(phase.b)));
        break;
    case DPhase::Kind::complete: index = dComplete; break;
    case DPhase::Kind::failed: index = dFailed; break;
    }
    EncryptionSheetParts::syncTwinPanel(m_twinPanel,
        phase.kind == DPhase::Kind::failed ? m_flow->twinOffer() : std::nullopt, m_request.vaultRoot,
        &m_request.masterKey, m_scheme, m_failedColumn);
    const bool moved = EncryptionSheetParts::showPage(m_pages, index);
    if (QPushButton* primary = primaryButton()) {
        primary->setDefault(true);
        if (moved)
            primary->setFocus();
    }
    adjustSize();
}

void EncryptionDisableSheet::close(bool)
{
    const DPhase phase = m_flow->phase();
    if (phase.kind == DPhase::Kind::decrypting)
        return;
    if (m_onClose)
        m_onClose(phase);
    else
        QDialog::done(QDialog::Rejected);
}

void EncryptionDisableSheet::reject()
{
    close(false);
}

void EncryptionDisableSheet::closeEvent(QCloseEvent* event)
{
    if (m_flow->phase().kind == DPhase::Kind::decrypting) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void EncryptionDisableSheet::start()
{
    m_flow->setTwinOffer(std::nullopt);
    m_flow->advance(DEvent::of(DEvent::Kind::confirmed));
    QPointer<EncryptionDisableSheet> self(this);
    MainThread::async([self] {
        if (self)
            self->runDisable();
    });
}

void EncryptionDisableSheet::runDisable()
{
    ShellLog::write(QStringLiteral("encryption turn-off: start"));
    QPointer<EncryptionDisableSheet> self(this);
    const auto toMain = [self](std::function<void(EncryptionDisableSheet&)> step) {
        MainThread::async([self, step = std::move(step)] {
            if (self)
                step(*self);
        });
    };
    Keychain* keychain = disableKeychain() ? disableKeychain() : &Keychain::shared();
    QThreadPool::globalInstance()->start([toMain, request = m_request, keychain] {
        const auto done = EncryptionDisableRun::work(
            request,
            [&](qint64 total) {
                toMain([total](EncryptionDisableSheet& s) { s.m_flow->advance(DEvent::migrationStarted(total)); });
            },
            [&](VaultMigrationRunner::Progress p) {
                toMain([p](EncryptionDisableSheet& s) {
                    s.m_flow->advance(DEvent::migrationProgressed(p.completed, p.total));
                });
            },
            *keychain);
        if (done) {
            const qint64 steps = done.value();
            MainThread::async([toMain, steps] {
                toMain([steps](EncryptionDisableSheet& s) {
                    s.m_flow->advance(DEvent::of(DEvent::Kind::migrationFinished));
                    ShellLog::write(QStringLiteral("encryption turn-off: finish, %1 notes decrypted").arg(steps));
                    emit s.workFinished();
                });
                VaultSessionEvents::shared().announceResolved();
                VaultChangeSequence::announce();
            });
            return;
        }
        const VaultCeremonyFailure failure = done.error();
        if (failure.code == VaultCeremonyFailure::Case::insufficientFreeSpace) {
            ShellLog::write(QStringLiteral("encryption turn-off: refused, not enough free space"));
            toMain([failure](EncryptionDisableSheet& s) {
                s.m_flow->advance(DEvent::preflightRefused(failure.needed, failure.available));
                emit s.workFinished();
            });
            return;
        }
        ShellLog::write(QStringLiteral("encryption turn-off: failure, %1").arg(failure.typeName()));
        auto offer = encryptionTwinOffer(VaultMigrationDirection::decrypt, failure, request.vaultRoot, request.masterKey);
        toMain([offer](EncryptionDisableSheet& s) {
            s.m_flow->setTwinOffer(offer);
            s.m_flow->advance(DEvent::of(DEvent::Kind::failed));
            emit s.workFinished();
        });
    });
}

} // namespace tollvane
