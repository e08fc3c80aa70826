#pragma once
#include "meetings/companion/views/MeetingCompanionView.h"

#include <QMargins>
#include <QObject>
#include <QPointer>

namespace tollvane {

// The window beside a running meeting: titled, resizable, built on the first show and kept for the process;
// closing it only hides it. It stays above the other windows but comes up without the keyboard (a click gives it
// the keyboard). It stands at the right edge of the screen until the user moves it; its frame is kept under
// "MeetingCompanionWindow". Main thread.
class MeetingCompanionWindow : public QObject {
    Q_OBJECT
public:
    static constexpr const char* frameKey = "MeetingCompanionWindow";
    static constexpr int defaultWidth = 412;
    static constexpr int minWidth = 360;
    static constexpr int minHeight = 420;

    explicit MeetingCompanionWindow(MeetingCompanionView::Inputs inputs = {}, QObject* parent = nullptr);
    ~MeetingCompanionWindow() override;

    static MeetingCompanionWindow* shared();
    static void setShared(MeetingCompanionWindow* window);

    void show();
    // The controller hides it (no dismissal is reported).
    void orderOut();
    bool isShown() const { return m_shown; }
    QWidget* window() const { return m_window.data(); }
    MeetingCompanionView* view() const { return m_view.data(); }
    // The window's place (its inside, as a widget's geometry) at the right edge of `available`: the whole window,
    // the title bar and borders the desktop adds (`decoration`) included, stands on it 16 from the edges, at most
    // 412 wide, and below the dictation bar's pill where it would share the top with it.
    static QRect defaultFrame(const QRect& available, const QMargins& decoration = {});

signals:
    // The user closed the window.
    void dismissed();
    // On screen or not, however it came or went (the meeting indicator stands in for it while it is away).
    void shownChanged(bool shown);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void saveFrame() const;
    void setShown(bool shown);
    void placeWithinDecoration();

    MeetingCompanionView::Inputs m_inputs;
    QPointer<QWidget> m_window;
    QPointer<MeetingCompanionView> m_view;
    bool m_shown = false;
    // At the default place until the user gave it one: placed again once the desktop has said how big its title
    // bar is.
    bool m_defaultPlace = false;
    QMargins m_placedWith;
    bool m_quitting = false; // within the application's quit, which closes every window
};

} // namespace tollvane
