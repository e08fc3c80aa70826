#pragma once
#include "reader/NoteExport.h"
#include "vault/folders/FolderNameRule.h"
#include "window/mainmodel/ShareNote.h"
#include "window/notechrome/LibraryCopy.h"
#include "window/notetools/AttachmentOpenGate.h"
#include "window/notetools/views/ReaderToolbarView.h"

#include <QDialog>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace tollvane {

// The application-modal questions and notices of the note tools, each raising the window first.
struct NoteToolsDialogs {
    static bool confirmImport(QWidget* window, const QString& fileName);
    static ReaderToolbarView::DeleteAnswer askDelete(QWidget* window, int linkingNotes = 0);
    static void shareBlocked(QWidget* window, ShareNote::Reason reason);
    static void folderMoveRefused(QWidget* window, LibraryCopy::FolderMoveRefusalReason reason);
    static bool confirmRunnable(QWidget* window, const QString& fileName, const AttachmentOpenGate::Decision& decision);
    static std::optional<QString> chooseExportFile(QWidget* window, const QString& proposedName,
        const std::optional<QString>& startFolder, NoteExport::Format format);

    static QString importTitle(const QString& fileName);
    static QString importMessage();
    static QString importButton();
};


} // namespace tollvane
