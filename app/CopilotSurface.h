#pragma once
#include "copilot/views/CopilotBottomBar.h"
#include "copilot/views/CopilotModelPicker.h"
#include "design/ColorScheme.h"
#include "window/main/views/NotesBrowserView.h"

#include <QObject>
#include <QPointer>
#include <memory>

namespace tollvane {

class CopilotPanelController;
class CopilotPanelView;
class GlobalHotkeys;

// The main window's copilot: one panel controller for the window's life, bound to each notes browser the window
// makes. The user default "copilotEnabled" (false when unset) switches the surface: off, the send gate refuses
// and neither the strip nor the panel beside the content is placed; on, the strip under the content opens the
// panel on the open note, "Open as tab" shows the chat in a tab, and the "copilot" hot key toggles the panel. The
// chat tab's page is the panel either way. Main thread.
class CopilotSurface : public QObject {
    Q_OBJECT
public:
    static constexpr const char* enabledKey = "copilotEnabled";
    static constexpr const char* panelID = "copilot";
    // The narrowest the panel beside the content gets to leave the page its room.
    static constexpr int minimumPanelWidth = 300;

    explicit CopilotSurface(QObject* parent = nullptr);
    ~CopilotSurface() override;

    static bool isEnabled();
    CopilotPanelController& controller() const { return *m_controller; }
    CopilotBottomBar* strip() const { return m_strip; }

    // Registers the panel, the chat page and the strip with a new browser, and installs the gate and the page.
    void install(NotesBrowserView& browser, ColorScheme scheme);
    // The hot key's toggle: opening puts the caret in the composer, as the strip's button does; closing gives the
    // keyboard back to where it was before the panel opened. With the chat's tab in front, the caret goes to the
    // tab's composer and no panel opens beside it.
    void togglePanel();
    void openChatTab();
    // The browser's way to its notes, for the panel's answers.
    CopilotNoteRouter noteRouter() const;
    // The composer's model menu: the settings' providers, the local model store, the AI model pane.
    CopilotModelPicker modelPicker() const;

    // The window's surface, for the hot key; none while no window has one.
    static CopilotSurface* shared();
    // Binds the "copilot" hot key to the panel when the surface is on; it stays cleared otherwise.
    static void installHotkey(GlobalHotkeys& hotkeys);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Reads the chats of the vault open now, or tells the shelf the lock state was decided again.
    void followVault();
    void syncPanel();
    // Sizes the panel beside the content to the room the page leaves it, for the panel's presentation.
    void fitPanel();
    // The panel beside the content, or none while it was never shown.
    CopilotPanelView* sidePanelView() const;
    void focusComposer(CopilotPanelView* view);

    std::unique_ptr<CopilotPanelController> m_controller;
    QPointer<NotesBrowserView> m_browser;
    QPointer<CopilotBottomBar> m_strip;
    bool m_panelShown = false;
    bool m_chatsAttached = false;
    std::optional<QString> m_chatsRoot; // the vault whose chats the shelf holds
    bool m_chatsRootThere = false; // whether its folder was there when they were taken up
    QString m_chatsFile; // the chats file they were taken up from, while the folder was there
    QPointer<QWidget> m_focusBeforePanel; // where the keyboard was when the panel came
};

} // namespace tollvane
