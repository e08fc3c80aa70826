#pragma once
#include "copilot/views/CopilotModelPicker.h"
#include "design/ColorScheme.h"

#include <QWidget>
#include <optional>

class QLabel;
class QMenu;
class QPlainTextEdit;
class QToolButton;

namespace tollvane {

class CopilotPanelController;

// The foot of the copilot panel: the model chip and the attached note's chip over a growing text field and one
// round button that sends the draft or, while a reply runs, stops it. Return sends, Shift+Return adds a line at the
// end. A draft the controller refuses to send comes back into the field. Main thread.
class CopilotComposer : public QWidget {
    Q_OBJECT
public:
    enum class Control { send, stop };

    CopilotComposer(CopilotPanelController& controller, ColorScheme scheme, QWidget* parent = nullptr);

    // A text for the field from the panel (a suggestion chip); it replaces what was typed.
    void setSeed(const QString& text);
    QString draft() const;
    // Sends the draft when it may go; the field empties only when the controller started something.
    void submit();

    Control control() const;
    bool controlEnabled() const;
    QString placeholder() const;
    QPlainTextEdit* field() const { return m_field; }
    QToolButton* button() const { return m_button; }
    QToolButton* modelChip() const { return m_modelChip; }
    // The window's hooks for the chip's menu.
    void setModelPicker(CopilotModelPicker picker) { m_picker = std::move(picker); }
    // The menu as it would open now, one item per provider.
    QList<AgentModelPicker::Option> modelOptions() const;
    // A pick from the menu: the current one does nothing, the local model before it is installed opens the AI model
    // settings, any other becomes the cleanup provider (dictation's too).
    void pickModel(const AgentModelPicker::Option& option);
    QLabel* contextChip() const { return m_contextChip; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void fitField();

    CopilotPanelController& m_controller;
    ColorScheme m_scheme;
    void fillModelMenu();
    QToolButton* m_modelChip = nullptr;
    QMenu* m_modelMenu = nullptr;
    CopilotModelPicker m_picker;
    QLabel* m_contextChip = nullptr;
    QPlainTextEdit* m_field = nullptr;
    QToolButton* m_button = nullptr;
};

} // namespace tollvane
