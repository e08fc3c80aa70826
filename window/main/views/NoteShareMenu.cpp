#include "window/main/views/NoteShareMenu.h"
#include "platform/files/AtomicFile.h"

#include "design/QuietPal.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "reader/NoteExport.h"
#include "reader/views/NoteExportPDF.h"
#include "services/ShellLog.h"
#include "vault/browser/VaultBrowserModel.h"
#include "window/notechrome/LibraryCopy.h"
#include "window/notetools/views/NoteExportRunner.h"

#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QToolButton>

namespace tollvane {

NoteShareMenu::NoteShareMenu(
    ColorScheme scheme, VaultBrowserModel& model, NoteExportRunner& exporter, QWidget* dialogParent)
    : QObject(dialogParent)
    , m_scheme(scheme)
    , m_model(model)
    , m_export(exporter)
    , m_dialogParent(dialogParent)
{
}

void NoteShareMenu::attach(QToolButton* button)
{
    auto* menu = new QMenu(button);
    menu->setPalette(quietWidgetPalette(m_scheme));
    for (const auto format : {ShareNote::Format::markdown, ShareNote::Format::pdf, ShareNote::Format::webPage})
        menu->addAction(ShareNote::menuLabel(format), this, [this, format] { choose(format); });
    button->setMenu(menu);
}

void NoteShareMenu::choose(ShareNote::Format format)
{
    const auto doc = m_model.selected();
    if (!doc)
        return;
    QMenu choice;
    choice.setPalette(quietWidgetPalette(m_scheme));
    QAction* saveAs = choice.addAction(LibraryCopy::text("library.share.save_as", "Save As…"));
    QAction* openWith = choice.addAction(LibraryCopy::text("library.share.open_with", "Open With Default App"));
    QAction* picked = choice.exec(QCursor::pos());
    if (picked == saveAs) {
        const QString ext = format == ShareNote::Format::markdown ? QStringLiteral("md")
            : format == ShareNote::Format::pdf                    ? QStringLiteral("pdf")
                                                                  : QStringLiteral("html");
        const QString to = QFileDialog::getSaveFileName(m_dialogParent, QString(),
            QDir::home().filePath(NoteExport::sanitizedStem(doc->title) + QLatin1Char('.') + ext));
        if (!to.isEmpty())
            share(*doc, format, to);
    } else if (picked == openWith) {
        share(*doc, format, QString());
    }
}

void NoteShareMenu::share(const VaultDoc& doc, ShareNote::Format format, const QString& saveTo)
{
    if (saveTo.isEmpty()) {
        // Opened with the desktop's application from a private staging copy, as the toolbar's Share does.
        m_export.shareNote(doc, format);
        return;
    }
    const auto state = vaultcrypto::VaultCryptoSession::current();
    const auto text = vaultcrypto::VaultFileIO::readNoteString(doc.path, state);
    const bool locked = vaultcrypto::VaultCryptoSession::current().kind() == vaultcrypto::VaultLockState::Case::locked;
    const ShareNote::Outcome outcome
        = ShareNote::prepare(text, locked, doc.title, format, NoteExportRunner::imagesOf(doc.path).source());
    if (const auto* reason = std::get_if<ShareNote::Reason>(&outcome)) {
        emit notice(ShareNote::blockedTitle() + QStringLiteral(": ") + ShareNote::blockedMessage(*reason));
        return;
    }
    const auto& artifact = std::get<ShareNote::Artifact>(outcome);
    QByteArray payload = artifact.data;
    // A shared PDF is printed as the note's PDF export is: the reader's look, callouts and all, the title once.
    if (format == ShareNote::Format::pdf)
        payload = NoteExportPDF::exportNote(QString::fromUtf8(artifact.data), artifact.title);
    // Straight to the chosen place: no copy anywhere else.
    if (!AtomicFile::write(saveTo, payload))
        ShellLog::write(QStringLiteral("share: could not write the chosen file"));
}

} // namespace tollvane
