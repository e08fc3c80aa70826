#pragma once
#include "reader/NoteExport.h"
#include "vault/folders/FolderNameRule.h"
#include "window/main/ShareNote.h"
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
    static ReaderToolbarView::DeleteAnswer askDelete(QWidget* window);
    static void shareBlocked(QWidget* window, ShareNote::Reason reason);
    static void folderMoveRefused(QWidget* window, LibraryCopy::FolderMoveRefusalReason reason);
    static bool confirmRunnable(QWidget* window, const QString& fileName, const AttachmentOpenGate::Decision& decision);
    static std::optional<QString> chooseExportFile(QWidget* window, const QString& proposedName,
        const std::optional<QString>& startFolder, NoteExport::Format format);

    static QString importTitle(const QString& fileName);
    static QString importMessage();
    static QString importButton();
};

// The Move menu's "New folder…" sheet: the typed name is planned against the top-level folders; a refused name
// shows why, a failed create shows "Could not create the folder" and keeps the sheet open.
class MoveNewFolderSheet : public QDialog {
    Q_OBJECT
public:
    MoveNewFolderSheet(QStringList topLevelFolders, std::function<bool(const FolderCreateAndMove::Decision&)> onSubmit,
        QWidget* parent = nullptr);
    QLineEdit* nameField() const { return m_name; }
    QString failureLine() const;
    void submit();

private:
    QStringList m_topLevel;
    std::function<bool(const FolderCreateAndMove::Decision&)> m_onSubmit;
    QLineEdit* m_name = nullptr;
    QLabel* m_failure = nullptr;
};

} // namespace tollvane
