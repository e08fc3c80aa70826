#pragma once
#include "design/ColorScheme.h"
#include "vault/folders/NoteStatus.h"
#include "vault/folders/NoteStatusPane.h"

#include <QDialog>
#include <functional>

class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace tollvane {

// Asks what happens to the notes of a status being deleted: they lose it, or move to another status.
class NoteStatusDeleteSheet : public QDialog {
    Q_OBJECT
public:
    NoteStatusDeleteSheet(const NoteStatus& status, int noteCount, const NoteStatuses& targets, ColorScheme scheme,
        std::function<void()> onCancel, std::function<void(NoteStatusPane::DeleteChoice)> onDelete,
        QWidget* parent = nullptr);

    // Confirming: a move when "Move them" is chosen and the picked target exists, a clear otherwise.
    void confirm();
    void cancel();

    bool moving() const { return m_moving; }
    void setMoving(bool moving);
    QString targetID() const { return m_targetID; }
    void setTargetID(const QString& id);

    QLabel* titleLabel() const { return m_title; }
    QLabel* descriptionLabel() const { return m_description; }
    QRadioButton* clearChoice() const { return m_clear; }
    QRadioButton* moveChoice() const { return m_move; }
    QComboBox* targetPicker() const { return m_targets; }
    QPushButton* deleteButton() const { return m_delete; }

protected:
    void reject() override;

private:
    void refreshEnabled();

    NoteStatus m_status;
    NoteStatuses m_targetList;
    std::function<void()> m_onCancel;
    std::function<void(NoteStatusPane::DeleteChoice)> m_onDelete;
    bool m_moving = false;
    QString m_targetID;
    bool m_done = false;
    QLabel* m_title = nullptr;
    QLabel* m_description = nullptr;
    QRadioButton* m_clear = nullptr;
    QRadioButton* m_move = nullptr;
    QComboBox* m_targets = nullptr;
    QPushButton* m_delete = nullptr;
};

} // namespace tollvane
