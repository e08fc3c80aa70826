#include "VaultCrypto/views/EncryptionEnableSheet.h"
#include "VaultCrypto/VaultEncryptionCopy.h"
#include "VaultCrypto/VaultUnlockCopy.h"
#include "VaultCrypto/views/EncryptionSheetParts.h"
#include "VaultCrypto/views/VaultQuietStyles.h"
#include "VaultCrypto/views/VaultTwinConflictPanel.h"
#include "cleanup/CleanupRouting.h"
#include "design/Brand.h"
#include "design/L10n.h"
#include "design/QuietPal.h"
#include "foundation/MainThread.h"
#include "packages/TollvaneVaultCrypto/RecoveryMnemonic.h"
#include "services/Prefs.h"
#include "services/ShellLog.h"
#include "vault/VaultChangeSequence.h"
#include "vault/VaultSessionEvents.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QVBoxLayout>

namespace tollvane {

using namespace vaultcrypto;
using Event = VaultEnableFlow::Event;
using EK = Event::Kind;
using PK = VaultEnableFlow::Phase::Kind;

namespace {

enum EnablePage { pPassword, pPhrase, pConfirm, pWarning, pMigration, pSpace, pFailed, pComplete };

EncryptionEnableSheet::KeyFactory& keyFactory()
{
    static EncryptionEnableSheet::KeyFactory factory;
    return factory;
}

struct EnableKdf {
    VaultKDFParams params = VaultKDFParams::current();
    VaultKDFFloor floor = VaultKDFFloor::production();
};
EnableKdf& enableKdf()
{
    static EnableKdf kdf;
    return kdf;
}

QString enc(const char* key, const char* english)
{
    return VaultUnlockCopy::encryption(key, english);
}

QString continueText()
{
    return enc("encryption.continue.button", "Continue");
}

} // namespace

void EncryptionEnableSheet::setKeyFactory(KeyFactory factory)
{
    keyFactory() = std::move(factory);
}

void EncryptionEnableSheet::setKeyDerivation(VaultKDFParams params, VaultKDFFloor floor)
{
    enableKdf() = {params, floor};
}

EncryptionEnableSheet::EncryptionEnableSheet(QString vaultRoot, ColorScheme scheme, QWidget* parent)
    : QDialog(parent)
    , m_vaultRoot(std::move(vaultRoot))
    , m_scheme(scheme)
    , m_flow(new EncryptionEnableFlowModel(this))
{
    setObjectName(QStringLiteral("encryptionEnableSheet"));
    setWindowTitle(enc("encryption.enable.button", "Turn on Encryption"));
    build();
    connect(m_flow, &EncryptionEnableFlowModel::changed, this, &EncryptionEnableSheet::sync);
    sync();
}

EncryptionEnableSheet::~EncryptionEnableSheet()
{
    wipe();
}

void EncryptionEnableSheet::build()
{
    m_pages = EncryptionSheetParts::frame(this, m_scheme);
    for (QWidget* page : {buildPasswordStep(), buildPhraseStep(), buildConfirmStep(), buildWarningStep(),
             buildMigrationView(), buildSpaceView(), buildFailedView(), buildCompleteView()})
        m_pages->addWidget(page);
}

QWidget* EncryptionEnableSheet::buildPasswordStep()
{
    QVBoxLayout* column;
    QWidget* page = EncryptionSheetParts::page(12, &column);
    column->addWidget(EncryptionSheetParts::title(enc("encryption.password.title", "Choose a password for your vault"), m_scheme));
    column->addWidget(EncryptionSheetParts::body(enc("encryption.password.body",
        "This password unlocks your notes on this Mac. Longer is stronger, and a phrase you can remember beats a "
        "short password with symbols in it."), m_scheme));
    m_password = new VaultQuietField(m_scheme);
    m_password->setObjectName(QStringLiteral("encryptionPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(VaultUnlockCopy::password());
    column->addWidget(m_password);
    m_meter = new EncryptionStrengthMeter(m_scheme);
    column->addWidget(m_meter);
    m_tooShort = EncryptionSheetParts::caption(VaultEncryptionCopy::passwordTooShort(VaultPasswordStrength::minimumLength), Brand::coral());
    column->addWidget(m_tooShort);
    m_passwordContinue = new QPushButton(continueText());
    m_passwordContinue->setObjectName(QStringLiteral("encryptionPasswordContinue"));
    auto* cancel = EncryptionSheetParts::cancelButton();
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_passwordContinue, &QPushButton::clicked, this, &EncryptionEnableSheet::acceptPassword);
    column->addSpacing(4);
    column->addWidget(EncryptionSheetParts::buttonRow({cancel, m_passwordContinue}, true));
    connect(m_password, &QLineEdit::textChanged, this, &EncryptionEnableSheet::syncPassword);
    return page;
}

QWidget* EncryptionEnableSheet::buildPhraseStep()
{
    QVBoxLayout* column;
    QWidget* page = EncryptionSheetParts::page(12, &column);
    column->addWidget(EncryptionSheetParts::title(enc("encryption.phrase.title", "Write down your recovery phrase"), m_scheme));
    column->addWidget(EncryptionSheetParts::body(enc("encryption.phrase.body",
        "These 12 words are your Tollvane recovery phrase. They are shown once and Tollvane never stores them. Write "
        "them on paper and keep them somewhere safe."), m_scheme));
    m_grid = new RecoveryPhraseGrid(m_scheme);
    column->addWidget(m_grid);
    m_phraseContinue = new QPushButton(continueText());
    m_phraseContinue->setObjectName(QStringLiteral("encryptionPhraseContinue"));
    auto* cancel = EncryptionSheetParts::cancelButton();
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_phraseContinue, &QPushButton::clicked, this, &EncryptionEnableSheet::recordPhrase);
    column->addSpacing(4);
    column->addWidget(EncryptionSheetParts::buttonRow({cancel, m_phraseContinue}, true));
    return page;
}

QWidget* EncryptionEnableSheet::buildConfirmStep()
{
    QVBoxLayout* column;
    QWidget* page = EncryptionSheetParts::page(12, &column);
    column->addWidget(EncryptionSheetParts::title(enc("encryption.phrase.confirm.title", "Confirm a few of the words"), m_scheme));
    auto* answers = new QWidget;
    m_answersColumn = new QVBoxLayout(answers);
    m_answersColumn->setContentsMargins(0, 0, 0, 0);
    m_answersColumn->setSpacing(12);
    column->addWidget(answers);
    m_confirmError = EncryptionSheetParts::caption(QString(), Brand::coral());
    m_confirmError->setObjectName(QStringLiteral("encryptionConfirmError"));
    column->addWidget(m_confirmError);
    m_confirmContinue = new QPushButton(continueText());
    m_confirmContinue->setObjectName(QStringLiteral("encryptionConfirmContinue"));
    auto* cancel = EncryptionSheetParts::cancelButton();
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirmContinue, &QPushButton::clicked, this, &EncryptionEnableSheet::confirmPhrase);
    column->addSpacing(4);
    column->addWidget(EncryptionSheetParts::buttonRow({cancel, m_confirmContinue}, true));
    return page;
}

QWidget* EncryptionEnableSheet::buildWarningStep()
{
    QVBoxLayout* column;
    QWidget* page = EncryptionSheetParts::page(12, &column);
    column->addWidget(EncryptionSheetParts::title(enc("encryption.warning.title", "There is no way to reset this"), m_scheme));
    column->addWidget(EncryptionSheetParts::body(enc("encryption.warning.body",
        "If you forget this password and lose this phrase, these notes are gone forever. Tollvane cannot recover "
        "them. Nobody can."), m_scheme));
    auto* divider = new QFrame;
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    QColor line = QuietPal(m_scheme).soft;
    line.setAlphaF(0.3);
    dividerPalette.setColor(QPalette::Window, line);
    divider->setPalette(dividerPalette);
    column->addWidget(divider);
    column->addWidget(EncryptionSheetParts::body(enc("encryption.filenames.notice",
        "Your note contents are encrypted. File and folder names are not, so anyone who can see your vault folder "
        "can still read the titles."), m_scheme));
    // Said only where it is so: tidying up is on and goes to a provider off this machine.
    const std::optional<QString> cleanup = CleanupRouting::routedProvider(Prefs::cleanupProvider(), Prefs::localOnlyAI());
    if (Prefs::useClaude() && cleanup && !CleanupRouting::isLocal(*cleanup)) {
        QLabel* cloud = EncryptionSheetParts::body(enc("encryption.cloudNotice.body",
            "Notes you dictate are sent to your chosen cloud model for cleanup. Switch to local-only AI to keep "
            "everything on this Mac."), m_scheme);
        cloud->setObjectName(QStringLiteral("encryptionCloudNotice"));
        column->addWidget(cloud);
    }
    m_turnOn = new QPushButton(enc("encryption.enable.button", "Turn on Encryption"));
    m_turnOn->setObjectName(QStringLiteral("encryptionTurnOn"));
    auto* cancel = EncryptionSheetParts::cancelButton();
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_turnOn, &QPushButton::clicked, this, [this] { advance(Event::of(EK::warningAcknowledged)); });
    column->addSpacing(4);
    column->addWidget(EncryptionSheetParts::buttonRow({cancel, m_turnOn}, true));
    return page;
}

QWidget* EncryptionEnableSheet::buildMigrationView()
{
    QVBoxLayout* column;
    QWidget* page = EncryptionSheetParts::page(14, &column);
    m_migrationTitle = EncryptionSheetParts::title(enc("encryption.migration.title", "Encrypting your vault"), m_scheme);
    column->addWidget(m_migrationTitle);
    m_bar = EncryptionSheetParts::progressBar();
    m_bar->setObjectName(QStringLiteral("encryptionProgress"));
    column->addWidget(m_bar);
    m_spinner = new VaultSpinner(m_scheme, 16);
    column->addWidget(m_spinner, 0, Qt::AlignLeft);
    m_migrationDetail = EncryptionSheetParts::caption(QString(), QuietPal(m_scheme).soft);
    m_migrationDetail->setObjectName(QStringLiteral("encryptionProgressDetail"));
    column->addWidget(m_migrationDetail);
    return page;
}

QWidget* EncryptionEnableSheet::buildSpaceView()
{
    QVBoxLayout* column;
    QWidget* page = EncryptionSheetParts::page(12, &column);
    column->addWidget(EncryptionSheetParts::title(enc("encryption.migration.title", "Encrypting your vault"), m_scheme));
    column->addWidget(EncryptionSheetParts::body(enc("encryption.migration.space",
        "There is not enough free space on this disk to encrypt your vault safely. Free some space and try again."), m_scheme));
    m_spaceDetail = EncryptionSheetParts::caption(QString(), QuietPal(m_scheme).soft);
    column->addWidget(m_spaceDetail);
    auto* cancel = EncryptionSheetParts::cancelButton();
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_spaceContinue = new QPushButton(continueText());
    connect(m_spaceContinue, &QPushButton::clicked, this, &EncryptionEnableSheet::retryFromCheckedState);
    column->addWidget(EncryptionSheetParts::buttonRow({cancel, m_spaceContinue}, false));
    return page;
}

QWidget* EncryptionEnableSheet::buildFailedView()
{
    QVBoxLayout* column;
    QWidget* page = EncryptionSheetParts::page(12, &column);
    m_failedColumn = column;
    column->addWidget(EncryptionSheetParts::title(enc("encryption.failed.title", "Could not turn on Encryption Mode"), m_scheme));
    column->addWidget(EncryptionSheetParts::body(enc("encryption.failed.body",
        "Tollvane could not finish sealing your vault. Nothing was lost. Try again to pick up where it stopped."), m_scheme));
    auto* cancel = EncryptionSheetParts::cancelButton();
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_failedContinue = new QPushButton(continueText());
    m_failedContinue->setObjectName(QStringLiteral("encryptionFailedContinue"));
    connect(m_failedContinue, &QPushButton::clicked, this, &EncryptionEnableSheet::retryFromCheckedState);
    column->addWidget(EncryptionSheetParts::buttonRow({cancel, m_failedContinue}, false));
    return page;
}

QWidget* EncryptionEnableSheet::buildCompleteView()
{
    QVBoxLayout* column;
    QWidget* page = EncryptionSheetParts::page(12, &column);
    column->addWidget(
        EncryptionSheetParts::completeHeading(enc("encryption.complete.title", "Encryption is on"), m_scheme, false));
    column->addWidget(EncryptionSheetParts::body(enc("encryption.complete.body", "Your notes are now encrypted on this Mac."), m_scheme));
    m_done = new QPushButton(enc("encryption.done.button", "Done"));
    m_done->setObjectName(QStringLiteral("encryptionDone"));
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    column->addWidget(EncryptionSheetParts::buttonRow({m_done}, false));
    return page;
}

QString EncryptionEnableSheet::shownScreen() const
{
    static const char* const names[] = {
        "password", "phrase", "confirm", "warning", "migration", "insufficientSpace", "failed", "complete"};
    return QLatin1String(names[m_pages->currentIndex()]);
}

QPushButton* EncryptionEnableSheet::primaryButton() const
{
    QPushButton* const buttons[] = {m_passwordContinue, m_phraseContinue, m_confirmContinue, m_turnOn, nullptr,
        m_spaceContinue, m_failedContinue, m_done};
    return buttons[m_pages->currentIndex()];
}

bool EncryptionEnableSheet::busy() const
{
    const PK kind = m_flow->phase().kind;
    return kind == PK::preparingKey || kind == PK::migrating;
}

void EncryptionEnableSheet::sync()
{
    const auto& phase = m_flow->phase();
    int index = pPassword;
    switch (phase.kind) {
    case PK::ceremony:
        index = phase.step == VaultCeremony::Step::recordPhrase ? pPhrase
            : phase.step == VaultCeremony::Step::confirmPhrase  ? pConfirm
            : phase.step == VaultCeremony::Step::acknowledgeWarning ? pWarning
                                                                    : pPassword;
        break;
    case PK::preparingKey:
    case PK::migrating: {
        index = pMigration;
        const auto progress = EncryptionEnablePresentation::progress(phase);
        m_migrationTitle->setText(progress->title);
        m_bar->setVisible(progress->isDeterminate);
        m_bar->setValue(int(progress->fractionCompleted * 1000));
        m_spinner->setVisible(!progress->isDeterminate);
        m_migrationDetail->setText(progress->detail);
        break;
    }
    case PK::insufficientSpace:
        index = pSpace;
        m_spaceDetail->setText(VaultEncryptionCopy::migrationSpaceDetail(
            VaultEncryptionCopy::fileSize(phase.needed), VaultEncryptionCopy::fileSize(phase.available)));
        break;
    case PK::failed:
        index = pFailed;
        break;
    case PK::complete:
        index = pComplete;
        break;
    }
    // The failure screen shows the offer while there is one and the key to re-examine it.
    EncryptionSheetParts::syncTwinPanel(m_twinPanel, phase.kind == PK::failed ? m_flow->twinOffer() : std::nullopt,
        m_vaultRoot, m_created ? &m_created->key : nullptr, m_scheme, m_failedColumn);
    const bool moved = EncryptionSheetParts::showPage(m_pages, index);
    if (QPushButton* primary = primaryButton())
        primary->setDefault(true);
    syncPassword();
    syncConfirm();
    adjustSize();
    if (moved) {
        if (index == pPassword)
            m_password->setFocus();
        else if (index == pConfirm && !m_answerFields.isEmpty())
            m_answerFields.first()->setFocus();
        else if (QPushButton* primary = primaryButton())
            primary->setFocus();
    }
}

void EncryptionEnableSheet::syncPassword()
{
    const auto strength = VaultPasswordStrength::evaluate(m_password->text());
    m_meter->setStrength(strength);
    m_tooShort->setVisible(!m_password->text().isEmpty() && !strength.meetsMinimum);
    m_passwordContinue->setEnabled(strength.meetsMinimum);
}

void EncryptionEnableSheet::syncConfirm()
{
    bool all = !m_answerFields.isEmpty();
    for (QLineEdit* field : m_answerFields) {
        QString text = field->text();
        // Horizontal blanks only, not line breaks.
        while (!text.isEmpty() && (text.front() == QLatin1Char(' ') || text.front() == QLatin1Char('\t')))
            text.remove(0, 1);
        while (!text.isEmpty() && (text.back() == QLatin1Char(' ') || text.back() == QLatin1Char('\t')))
            text.chop(1);
        all = all && !text.isEmpty();
    }
    m_confirmContinue->setEnabled(all);
    m_confirmError->setVisible(!m_confirmError->text().isEmpty());
}

void EncryptionEnableSheet::advance(const Event& event)
{
    if (m_flow->advance(event)) {
        QPointer<EncryptionEnableSheet> self(this);
        MainThread::async([self] {
            if (self)
                self->runEnable();
        });
    }
}

void EncryptionEnableSheet::acceptPassword()
{
    if (!VaultPasswordStrength::evaluate(m_password->text()).meetsMinimum)
        return;
    m_created = keyFactory() ? keyFactory()() : VaultMasterKey::create();
    const auto words = RecoveryMnemonic::encode(m_created->seed);
    m_phrase = words ? words.value() : QStringList();
    m_grid->setWords(m_phrase);
    m_phraseContinue->setEnabled(!m_phrase.isEmpty());
    advance(Event::of(EK::passwordAccepted));
}

void EncryptionEnableSheet::recordPhrase()
{
    if (m_phrase.isEmpty())
        return;
    m_challenge = VaultCeremony::challenge(
        int(m_phrase.size()), VaultCeremony::confirmedWordCount, *QRandomGenerator::system());
    for (QLineEdit* field : m_answerFields)
        field->parentWidget()->deleteLater();
    m_answerFields.clear();
    for (int position : m_challenge.positions) {
        auto* box = new QWidget;
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        auto* prompt = EncryptionSheetParts::caption(L10n::string(QStringLiteral("encryption.phrase.confirm.prompt"),
            QStringLiteral("Encryption"), QStringLiteral("Word %1").arg(position + 1)), QuietPal(m_scheme).ink);
        QFont font = prompt->font();
        font.setPixelSize(12);
        font.setWeight(QFont::DemiBold);
        prompt->setFont(font);
        column->addWidget(prompt);
        auto* field = new VaultQuietField(m_scheme);
        field->setObjectName(QStringLiteral("encryptionAnswer%1").arg(m_answerFields.size()));
        // The typed words are no note text and no password a keyboard may learn.
        field->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData);
        // Shown to the user, but kept out of any dump of the widgets' texts.
        field->setProperty("secretText", true);
        connect(field, &QLineEdit::textChanged, this, &EncryptionEnableSheet::syncConfirm);
        column->addWidget(field);
        m_answersColumn->addWidget(box);
        m_answerFields << field;
    }
    m_confirmError->clear();
    advance(Event::of(EK::phraseRecorded));
}

void EncryptionEnableSheet::confirmPhrase()
{
    if (!m_created)
        return;
    QMap<int, QString> answers;
    for (int i = 0; i < m_answerFields.size() && i < m_challenge.positions.size(); ++i)
        answers.insert(m_challenge.positions[i], m_answerFields[i]->text());
    const auto result = VaultCeremony::confirm(answers, m_challenge, m_phrase, m_created->seed);
    for (QString& answer : answers)
        secureWipe(answer);
    using C = VaultCeremony::ConfirmationResult::Case;
    if (result.code == C::confirmed) {
        m_confirmError->clear();
        syncConfirm();
        advance(Event::of(EK::phraseConfirmed));
        return;
    }
    m_confirmError->setText(result.code == C::unknownWord
            ? VaultUnlockCopy::unknownWord(result.word)
            : enc("encryption.phrase.confirm.mismatch",
                "That does not match the phrase you were shown. Check your notes and try again."));
    syncConfirm();
    adjustSize();
}

void EncryptionEnableSheet::runEnable()
{
    ShellLog::write(QStringLiteral("encryption turn-on: start"));
    if (!m_created) {
        ShellLog::write(QStringLiteral("encryption turn-on: failure, no key"));
        advance(Event::failed(QStringLiteral("no key")));
        return;
    }
    const QByteArray utf8 = m_password->text().toUtf8();
    SecureBytes password(utf8);
    secureWipe(const_cast<char*>(utf8.constData()), std::size_t(utf8.size()));
    QPointer<EncryptionEnableSheet> self(this);
    const auto toMain = [self](std::function<void(EncryptionEnableSheet&)> step) {
        MainThread::async([self, step = std::move(step)] {
            if (self)
                step(*self);
        });
    };
    QThreadPool::globalInstance()->start(
        [toMain, key = m_created->key, password = std::move(password), root = m_vaultRoot, kdf = enableKdf()] {
            const auto preflight = EncryptionEnableRun::preflight(root);
            if (!preflight.isOk()) {
                const auto refusal = preflight.refusal();
                toMain([refusal](EncryptionEnableSheet& sheet) {
                    ShellLog::write(QStringLiteral("encryption turn-on: refused, not enough free space"));
                    sheet.advance(Event::preflightRefused(refusal.needed, refusal.available));
                    emit sheet.workFinished();
                });
                return;
            }
            const qint64 sealedCount = preflight.plan().steps.size();
            const auto done = EncryptionEnableRun::work(
                key, password, root, kdf.params, kdf.floor,
                [&](qint64 total) {
                    toMain([total](EncryptionEnableSheet& sheet) { sheet.advance(Event::migrationStarted(total)); });
                },
                [&](VaultMigrationRunner::Progress p) {
                    toMain([p](EncryptionEnableSheet& sheet) {
                        sheet.advance(Event::migrationProgressed(p.completed, p.total));
                    });
                });
            if (done) {
                ShellLog::write(QStringLiteral("enable-sheet migration finished on disk; posting .migrationFinished"));
                MainThread::async([toMain, sealedCount] {
                    // The vault changed whether or not the sheet is still there.
                    toMain([sealedCount](EncryptionEnableSheet& sheet) {
                        sheet.advance(Event::of(EK::migrationFinished));
                        ShellLog::write(QStringLiteral("encryption turn-on: finish, %1 notes sealed").arg(sealedCount));
                        emit sheet.workFinished();
                    });
                    VaultSessionEvents::shared().announceResolved();
                    VaultChangeSequence::announce();
                });
                return;
            }
            ShellLog::write(QStringLiteral("enable-sheet migration failed; posting .failed"));
            ShellLog::write(QStringLiteral("encryption turn-on: failure, %1").arg(done.error().typeName()));
            auto offer = encryptionTwinOffer(VaultMigrationDirection::encrypt, done.error(), root, key);
            const QString reason = done.error().describe();
            toMain([offer, reason](EncryptionEnableSheet& sheet) {
                sheet.m_flow->setTwinOffer(offer);
                sheet.advance(Event::failed(reason));
                emit sheet.workFinished();
            });
        });
}

void EncryptionEnableSheet::retryFromCheckedState()
{
    m_flow->setTwinOffer(std::nullopt);
    m_flow->setPhase(VaultEnableFlow::Phase::preparingKey());
    QPointer<EncryptionEnableSheet> self(this);
    MainThread::async([self] {
        if (self)
            self->runEnable();
    });
}

void EncryptionEnableSheet::reject()
{
    if (busy())
        return;
    QDialog::reject();
}

void EncryptionEnableSheet::closeEvent(QCloseEvent* event)
{
    if (busy()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void EncryptionEnableSheet::done(int result)
{
    if (busy())
        return;
    wipe();
    QDialog::done(result);
}

void EncryptionEnableSheet::wipe()
{
    if (m_password) {
        QString text = m_password->text();
        m_password->clear();
        secureWipe(text);
    }
    for (QLineEdit* field : m_answerFields)
        field->clear();
    for (QString& word : m_phrase)
        secureWipe(word);
    m_phrase.clear();
    if (m_grid)
        m_grid->clearWords();
    m_created.reset();
}

} // namespace tollvane
