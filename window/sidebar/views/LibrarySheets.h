#pragma once
#include "design/ColorScheme.h"
#include "vault/folders/FolderBrowserTree.h"
#include "vault/folders/FolderNameRule.h"
#include "window/sidebar/NotebookForms.h"

#include <QDialog>
#include <QLabel>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace tollvane {

// The fixed-height line under a folder-name field: the refusal or failure in red, or a blank line of the same
// height, so the sheet never jumps when a message comes or goes.
class FolderNameMessageLine : public QLabel {
    Q_OBJECT
public:
    explicit FolderNameMessageLine(ColorScheme scheme, QWidget* parent = nullptr);
    void setMessage(const std::optional<QString>& message);
    std::optional<QString> message() const { return m_message; }
    static QColor ink(ColorScheme scheme);

private:
    std::optional<QString> m_message;
};

// The shared body of the notebook sheets: header, name, message line, description, Cancel and the confirming
// button (enabled only while the name passes and the description is not empty; Return and Ctrl+Return submit).
class NotebookSheet : public QDialog {
    Q_OBJECT
public:
    QLineEdit* nameField() const { return m_name; }
    QPlainTextEdit* aboutField() const { return m_about; }
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }
    FolderNameMessageLine* messageLine() const { return m_message; }
    QString title() const;
    // Submits as the confirming button does (nothing while it is disabled).
    void submit();

protected:
    NotebookSheet(ColorScheme scheme, const QString& symbol, const QString& title, const QString& confirm,
        QWidget* parent);
    void setInitial(const QString& name, const QString& about);
    virtual std::optional<FolderNameRefusal> refusal(const QString& name) const = 0;
    virtual bool canSave(const QString& name, const QString& about) const = 0;
    // Runs the save; true when the sheet may close.
    virtual NotebookSaveOutcome attemptSave(const QString& name, const QString& about) = 0;
    void refreshState();

private:
    ColorScheme m_scheme;
    QLabel* m_title = nullptr;
    QLineEdit* m_name = nullptr;
    QPlainTextEdit* m_about = nullptr;
    QPushButton* m_confirm = nullptr;
    QPushButton* m_cancel = nullptr;
    FolderNameMessageLine* m_message = nullptr;
    std::optional<QString> m_error;
};

// Creates a notebook (a top-level one, or a subfolder of `parent`) with its description.
class NewNotebookSheet : public NotebookSheet {
    Q_OBJECT
public:
    NewNotebookSheet(ColorScheme scheme, const std::optional<QString>& vaultRoot, const QStringList& existingNames,
        const std::optional<QString>& parent, std::function<void(const QString& identity)> onSaved,
        QWidget* parent_ = nullptr);

protected:
    std::optional<FolderNameRefusal> refusal(const QString& name) const override { return m_form.refusal(name); }
    bool canSave(const QString& name, const QString& about) const override { return m_form.canSave(name, about); }
    NotebookSaveOutcome attemptSave(const QString& name, const QString& about) override;

private:
    NewNotebookForm m_form;
    std::function<void(const QString&)> m_onSaved;
};

// Renames a notebook (its folder moves on disk first) and edits its description.
class EditNotebookSheet : public NotebookSheet {
    Q_OBJECT
public:
    EditNotebookSheet(ColorScheme scheme, const std::optional<QString>& vaultRoot, const QString& notebookName,
        std::function<void()> onSaved, std::function<void(const QString& from, const QString& to)> onRenamed,
        QWidget* parent = nullptr);

protected:
    std::optional<FolderNameRefusal> refusal(const QString& name) const override { return m_form.refusal(name); }
    bool canSave(const QString& name, const QString& about) const override { return m_form.canSave(name, about); }
    NotebookSaveOutcome attemptSave(const QString& name, const QString& about) override;

private:
    EditNotebookForm m_form;
    std::function<void()> m_onSaved;
    std::function<void(const QString&, const QString&)> m_onRenamed;
};

// Moves the open note into a new top-level folder, or into the existing one of that name.
class MoveNewFolderSheet : public QDialog {
    Q_OBJECT
public:
    MoveNewFolderSheet(ColorScheme scheme, QStringList topLevelFolders,
        std::function<bool(const FolderCreateAndMove::Decision&)> onSubmit, QWidget* parent = nullptr);
    QLineEdit* nameField() const { return m_name; }
    QPushButton* confirmButton() const { return m_confirm; }
    FolderNameMessageLine* messageLine() const { return m_message; }
    std::optional<QString> message() const;
    void submit();

private:
    void refreshState();

    QStringList m_topLevel;
    std::function<bool(const FolderCreateAndMove::Decision&)> m_onSubmit;
    QLineEdit* m_name = nullptr;
    QPushButton* m_confirm = nullptr;
    FolderNameMessageLine* m_message = nullptr;
    bool m_failed = false;
};

// The new-note composer's folder chooser: the automatic choice and the folders as a collapsible tree, the current
// choice checked, and a field that asks the host to create a folder in place.
class FolderSavePicker : public QWidget {
    Q_OBJECT
public:
    FolderSavePicker(ColorScheme scheme, QList<FolderBrowserTree::Node> nodes, std::optional<QString> selection,
        std::function<void(const std::optional<QString>&)> onSelect,
        std::function<std::optional<QString>(const std::optional<QString>& parent, const QString& name)> onCreate,
        QWidget* parent = nullptr);

    const QSet<QString>& expanded() const { return m_expanded; }
    void toggle(const QString& identity);
    QStringList visibleIdentities() const;
    QString checkedIdentity() const; // the identity of the row with the check mark ("" for the automatic row)
    QWidget* rowFor(const QString& identity) const;
    void openCreateField();
    void setNewFolderName(const QString& name);
    void submitCreate();
    bool createFieldShown() const { return m_showCreate; }
    QString newFolderName() const;
    std::optional<QString> createError() const { return m_createError; }

protected:
    void showEvent(QShowEvent*) override;

private:
    void rebuild();

    ColorScheme m_scheme;
    QList<FolderBrowserTree::Node> m_nodes;
    std::optional<QString> m_selection;
    std::function<void(const std::optional<QString>&)> m_onSelect;
    std::function<std::optional<QString>(const std::optional<QString>&, const QString&)> m_onCreate;
    QSet<QString> m_expanded;
    bool m_didSeed = false;
    bool m_showCreate = false;
    std::optional<QString> m_createError;
    QVBoxLayout* m_rowsLayout = nullptr;
    QList<QWidget*> m_rows;
    QWidget* m_createButton = nullptr;
    QWidget* m_createRow = nullptr;
    QLineEdit* m_createField = nullptr;
    QLabel* m_createErrorLabel = nullptr;
};

} // namespace tollvane
