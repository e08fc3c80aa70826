#pragma once
#include "design/ColorScheme.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace tollvane {

class MeetingScratchPadEditor;
class MeetingScratchPadRegistry;

// The floating window "My meeting notes" around the pad's editor: titled, resizable, above normal windows, built on
// the first show and kept for the life of the process; closing it only hides it, the pad's text staying in the
// registry and its draft. Its place and size are kept under "meetingScratchPad". Hidden when the pad's session
// closes. One per application, owned by it; main thread.
class MeetingScratchPadWindow : public QObject {
    Q_OBJECT
public:
    static constexpr const char* frameKey = "meetingScratchPad";
    static constexpr int defaultWidth = 420;
    static constexpr int defaultHeight = 520;

    MeetingScratchPadWindow(
        MeetingScratchPadRegistry& pad, std::function<ColorScheme()> scheme, QObject* parent = nullptr);
    ~MeetingScratchPadWindow() override;

    // The application's pad window while it lives; null otherwise.
    static MeetingScratchPadWindow* shared();
    static void setShared(MeetingScratchPadWindow* window);

    // Builds the window on first use, restores it when minimised, raises it and gives it the keyboard.
    void show();
    // Orders the window out, when it exists.
    void orderOut();
    // The appearance changed.
    void restyle();

    // None until the first show().
    QWidget* window() const { return m_window.data(); }
    MeetingScratchPadEditor* editor() const;

    static QString title();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void saveFrame() const;

    MeetingScratchPadRegistry& m_pad;
    std::function<ColorScheme()> m_scheme;
    QPointer<QWidget> m_window;
    QPointer<MeetingScratchPadEditor> m_editor;
};

} // namespace tollvane
