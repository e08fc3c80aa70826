#pragma once
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

class QKeyEvent;

namespace tollvane {

// Keys typed in the moment between a switch to another note (a tab, a followed link) and that note's editor
// taking the keyboard: they are held, not delivered to whatever has focus meanwhile, and replayed into the
// editor once it is focused, or to the focused widget when the editor does not come. Only typing is held; a
// key with Ctrl, Alt or Meta goes on as a shortcut.
class EditorKeyHold : public QObject {
public:
    explicit EditorKeyHold(QObject* parent = nullptr);
    ~EditorKeyHold() override;

    // Starts holding the keys typed in `window` (or a widget of it), until `release` or the wait runs out.
    void hold(QWidget* window);
    bool holding() const { return m_holding; }
    // Stops holding and replays what was held into `target` (none: the focused widget).
    void release(QWidget* target);
    // How long keys wait for the editor before they go to the focused widget.
    static constexpr int waitMs = 2000;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool inWindow(QObject* watched) const;
    QPointer<QWidget> m_window;
    bool m_holding = false;
    std::vector<std::unique_ptr<QKeyEvent>> m_held;
    QTimer m_wait;
};

} // namespace tollvane
