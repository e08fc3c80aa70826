#pragma once
#include "meetings/templates/MeetingTemplate.h"

#include <QWidget>
#include <functional>
#include <optional>

class QMenu;
class QToolButton;

namespace tollvane {

class MeetingScratchPadEditor;
class MeetingScratchPadRegistry;

// The Notes tab: the meeting's scratch pad (its editor, enhance and undo) under a chip that names the template in
// force and swaps it while the meeting runs. The list of templates is re-read every tenth refresh, at once while
// it is empty and whenever `refreshTemplateRows(true)` asks.
class CompanionNotesPane : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        std::function<QList<MeetingTemplateCatalog::Entry>()> templates;
        std::function<std::optional<QString>()> activeTemplateID;
        std::function<void(const std::optional<QString>&)> swapTemplate;
        std::function<void()> openSettings; // the settings opener; the keys are written before it runs
        MeetingScratchPadRegistry* pad = nullptr;
    };
    explicit CompanionNotesPane(Inputs inputs, QWidget* parent = nullptr);
    static Inputs sharedInputs();

    void setDark(bool dark);
    void refreshTemplateRows(bool force);
    // The chip follows the controller's template at once.
    void activeTemplateChanged();
    QString chipTitle() const;
    QMenu* templateMenu() const { return m_menu; }
    QToolButton* chip() const { return m_chip; }
    MeetingScratchPadEditor* editor() const { return m_editor; }
    int templateListTick() const { return m_tick; }
    void editTemplates();

private:
    void rebuildMenu();
    Inputs m_in;
    bool m_dark = false;
    QList<MeetingTemplateCatalog::Entry> m_rows;
    int m_tick = 0;
    QToolButton* m_chip = nullptr;
    QMenu* m_menu = nullptr;
    MeetingScratchPadEditor* m_editor = nullptr;
};

} // namespace tollvane
