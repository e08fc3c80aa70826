#pragma once
#include "design/ColorScheme.h"
#include "vault/folders/NoteStatus.h"
#include "vault/folders/NoteStatusRail.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

namespace tollvane {

class NoteStatusColorPicker;
class NoteStatusDot;
class NoteStatusStore;

// Names a new status and its colour. `onCreate` returns the problem to show, or nothing when it was created.
class CreateStatusDialog : public QDialog {
    Q_OBJECT
public:
    using OnCreate = std::function<std::optional<QString>(const QString& name, NoteStatusColor color)>;
    CreateStatusDialog(
        std::function<void()> onCancel, OnCreate onCreate, ColorScheme scheme, QWidget* parent = nullptr);

    void create();
    QLineEdit* nameField() const { return m_name; }
    NoteStatusColorPicker* colorPicker() const { return m_color; }
    QLabel* problemLabel() const { return m_problem; }
    std::optional<QString> problem() const { return m_problemText; }

protected:
    void reject() override;

private:
    std::function<void()> m_onCancel;
    OnCreate m_onCreate;
    QLineEdit* m_name = nullptr;
    NoteStatusColorPicker* m_color = nullptr;
    QLabel* m_problem = nullptr;
    std::optional<QString> m_problemText;
};

// The "Status" control of a note's properties rail: the note's status (dot and name) as a compact menu of
// No status, the defined statuses, the note's own text, and Create status.... It never writes a value the
// note already carries; `onWrite` writes the note (nothing removes its status). Main thread.
class NoteStatusRailRow : public QWidget {
    Q_OBJECT
public:
    using OnWrite = std::function<void(const std::optional<QString>& name)>;
    NoteStatusRailRow(const std::optional<QString>& current, OnWrite onWrite, NoteStatusStore& store,
        ColorScheme scheme = ColorScheme::light, QWidget* parent = nullptr);
    NoteStatusRailRow(const std::optional<QString>& current, OnWrite onWrite, QWidget* parent = nullptr);

    void setCurrent(const std::optional<QString>& current);
    const std::optional<QString>& current() const { return m_current; }

    NoteStatusRail::Option currentOption() const;
    QList<NoteStatusRail::Option> options() const;
    void pick(const NoteStatusRail::Option& option);
    std::optional<QString> create(const QString& name, NoteStatusColor color);

    bool creating() const { return m_dialog != nullptr; }
    CreateStatusDialog* dialog() const { return m_dialog; }
    QMenu* menu() const { return m_menu; }
    QLabel* titleLabel() const { return m_title; }
    NoteStatusDot* dot() const { return m_dot; }

private:
    void refresh();
    void rebuildMenu();
    void setCreating(bool creating);

    std::optional<QString> m_current;
    OnWrite m_onWrite;
    NoteStatusStore& m_store;
    ColorScheme m_scheme;
    QToolButton* m_button = nullptr;
    QMenu* m_menu = nullptr;
    NoteStatusDot* m_dot = nullptr;
    QLabel* m_title = nullptr;
    QPointer<CreateStatusDialog> m_dialog;
};

} // namespace tollvane
