#include "window/notetools/views/NoteToolsDialogs.h"
#include "design/L10n.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace tollvane {

namespace {

void raise(QWidget* window)
{
    if (window) {
        window->raise();
        window->activateWindow();
    }
}

} // namespace

QString NoteToolsDialogs::importTitle(const QString& fileName)
{
    return L10n::format(LibraryCopy::text("library.import_file.confirm_title", "Import “%@”?"), {fileName});
}

QString NoteToolsDialogs::importMessage()
{
    return LibraryCopy::text("library.import_file.confirm_message",
        "A copy will be added to your vault's Inbox. The original file stays where it is.");
}

QString NoteToolsDialogs::importButton()
{
    return LibraryCopy::text("library.import_file.confirm_button", "Import");
}

bool NoteToolsDialogs::confirmImport(QWidget* window, const QString& fileName)
{
    QMessageBox box(window);
    box.setText(importTitle(fileName));
    box.setInformativeText(importMessage());
    QPushButton* import = box.addButton(importButton(), QMessageBox::AcceptRole);
    box.addButton(LibraryCopy::text("library.common.cancel", "Cancel"), QMessageBox::RejectRole);
    raise(window);
    box.exec();
    return box.clickedButton() == import;
}

ReaderToolbarView::DeleteAnswer NoteToolsDialogs::askDelete(QWidget* window, int linkingNotes)
{
    QMessageBox box(window);
    box.setIcon(QMessageBox::Warning);
    box.setText(ReaderToolbarCopy::deleteTitle());
    box.setInformativeText(ReaderToolbarCopy::deleteMessage(linkingNotes));
    QPushButton* del = box.addButton(ReaderToolbarCopy::deleteButton(), QMessageBox::DestructiveRole);
    box.addButton(ReaderToolbarCopy::cancelButton(), QMessageBox::RejectRole);
    auto* check = new QCheckBox(ReaderToolbarCopy::dontAskAgain(), &box);
    box.setCheckBox(check);
    box.setDefaultButton(del);
    raise(window);
    box.exec();
    return {box.clickedButton() == del, check->isChecked()};
}

void NoteToolsDialogs::shareBlocked(QWidget* window, ShareNote::Reason reason)
{
    QMessageBox box(window);
    box.setText(ShareNote::blockedTitle());
    box.setInformativeText(ShareNote::blockedMessage(reason));
    box.addButton(ShareNote::blockedButton(), QMessageBox::AcceptRole);
    raise(window);
    box.exec();
}

void NoteToolsDialogs::folderMoveRefused(QWidget* window, LibraryCopy::FolderMoveRefusalReason reason)
{
    QMessageBox box(window);
    box.setText(LibraryCopy::text("library.folder_move.refused_title", "Couldn't move that folder"));
    box.setInformativeText(LibraryCopy::folderMoveRefusedMessage(reason));
    box.addButton(LibraryCopy::text("library.folder_move.refused_button", "OK"), QMessageBox::AcceptRole);
    raise(window);
    box.exec();
}

bool NoteToolsDialogs::confirmRunnable(
    QWidget* window, const QString& fileName, const AttachmentOpenGate::Decision& decision)
{
    Q_UNUSED(decision)
    QMessageBox box(window);
    box.setIcon(QMessageBox::Warning);
    box.setText(AttachmentOpenGate::confirmTitle(fileName));
    box.setInformativeText(AttachmentOpenGate::confirmMessage());
    QPushButton* open = box.addButton(LibraryCopy::text("library.attachment.run_confirm_button", "Open"),
        QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(LibraryCopy::text("library.common.cancel", "Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel); // the safe answer is the default
    raise(window);
    box.exec();
    return box.clickedButton() == open;
}

std::optional<QString> NoteToolsDialogs::chooseExportFile(QWidget* window, const QString& proposedName,
    const std::optional<QString>& startFolder, NoteExport::Format format)
{
    QFileDialog panel(window, LibraryCopy::text("library.export.panel_title", "Export Note"));
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setLabelText(QFileDialog::Accept, LibraryCopy::text("library.export.panel_button", "Export"));
    panel.setNameFilter(format == NoteExport::Format::pdf ? QStringLiteral("PDF (*.pdf)")
                                                          : QStringLiteral("Markdown (*.md)"));
    panel.setDefaultSuffix(NoteExport::fileExtension(format));
    if (startFolder)
        panel.setDirectory(*startFolder);
    panel.selectFile(proposedName);
    raise(window);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return std::nullopt;
    return panel.selectedFiles().first();
}

} // namespace tollvane
