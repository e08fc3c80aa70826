#include "VaultCrypto/views/DamagedNoteRecoveryView.h"
#include "platform/files/AtomicFile.h"
#include "VaultCrypto/VaultUnlockCopy.h"
#include "VaultCrypto/views/VaultUnlockCard.h"
#include "design/Pal.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "platform/filemanager/FileManagerReveal.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace tollvane {

namespace {

QString buttonText(DamagedNoteAction action)
{
    switch (action) {
    case DamagedNoteAction::revealInFinder:
        return VaultUnlockCopy::reveal();
    case DamagedNoteAction::exportRawEnvelope:
        return VaultUnlockCopy::exportRaw();
    case DamagedNoteAction::attemptReimport:
        return VaultUnlockCopy::reimport();
    }
    return {};
}

} // namespace

DamagedNoteRecoveryView::DamagedNoteRecoveryView(QString notePath, const QString& title,
    vaultcrypto::VaultLockState state, std::function<void(const QString&)> onRecovered, ColorScheme scheme,
    QWidget* parent)
    : QWidget(parent)
    , m_notePath(std::move(notePath))
    , m_state(std::move(state))
    , m_onRecovered(std::move(onRecovered))
{
    setObjectName(QStringLiteral("damagedNoteRecovery"));
    const Pal pal(scheme);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, pal.paper);
    setPalette(palette);
    const QString backing = backingPath();
    m_plan = DamagedNoteRecoveryPlan::plan(backing, title, QFileInfo(backing).size());

    auto* column = VaultUnlockCard::pageColumn(this, 16);
    QFont heading = font();
    heading.setWeight(QFont::DemiBold);
    column->addWidget(VaultUnlockCard::pageLabel(VaultUnlockCopy::damagedTitle(), heading, 17, pal.ink));
    column->addWidget(VaultUnlockCard::pageLabel(VaultUnlockCopy::damagedBody(), font(), 13, pal.soft));
    m_fileLine = VaultUnlockCard::pageLabel(VaultUnlockCopy::damagedFileDetail(m_plan.byteCount, m_plan.path),
        QFontDatabase::systemFont(QFontDatabase::FixedFont), 12, pal.faint);
    m_fileLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_fileLine);
    m_failure = VaultUnlockCard::pageLabel(VaultUnlockCopy::reimportFailed(), font(), 12, pal.soft);
    m_failure->hide();
    column->addWidget(m_failure);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    for (const DamagedNoteAction action : m_plan.actions) {
        auto* button = new QPushButton(buttonText(action));
        if (action == DamagedNoteAction::attemptReimport) {
            button->setDefault(true);
            button->setAutoDefault(true);
        }
        connect(button, &QPushButton::clicked, this, [this, action] { run(action); });
        m_buttons.insert(action, button);
        row->addWidget(button);
    }
    row->addStretch(1);
    column->addSpacing(4);
    column->addLayout(row);
    column->addStretch(1);
}

QString DamagedNoteRecoveryView::backingPath() const
{
    return vaultcrypto::VaultFileIO::existingURL(m_notePath).value_or(m_notePath);
}

void DamagedNoteRecoveryView::run(DamagedNoteAction action)
{
    switch (action) {
    case DamagedNoteAction::revealInFinder:
        if (reveal)
            reveal(backingPath());
        else
            FileManagerReveal::showItem(backingPath());
        break;
    case DamagedNoteAction::exportRawEnvelope:
        exportRaw();
        break;
    case DamagedNoteAction::attemptReimport:
        reimport();
        break;
    }
}

void DamagedNoteRecoveryView::exportRaw()
{
    const QString source = backingPath();
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    const QString name = QFileInfo(source).fileName();
    const QString destination = chooseDestination
        ? chooseDestination(name)
        : QFileDialog::getSaveFileName(this, VaultUnlockCopy::exportRaw(), QDir::home().filePath(name));
    if (destination.isEmpty())
        return;
    // Written whole or not at all; a failure is not reported, as nothing of the note is at stake.
    AtomicFile::write(destination, bytes);
}

void DamagedNoteRecoveryView::reimport()
{
    const auto read = vaultcrypto::VaultFileIO::readNote(backingPath(), m_state);
    if (read.kind == vaultcrypto::VaultFileIO::ReadResult::Case::content) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(read.content);
        if (!utf8.hasError()) {
            m_reimportFailed = false;
            m_failure->hide();
            if (m_onRecovered)
                m_onRecovered(text);
            return;
        }
    }
    m_reimportFailed = true;
    m_failure->show();
}

} // namespace tollvane
