#pragma once
#include "dictation/bar/BarModel.h"
#include "dictation/bar/BarPanel.h"
#include "dictation/bar/BarScheduler.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tollvane {

// The dictation bar's one controller: its model, its floating panel, where the panel sits (pill or sliver, at
// which edge) and the clicks it hands back. Others drive it through set() and the model's local badge, and install
// the three callbacks. The panel comes from a factory the application installs (the window lives in the views
// target, so this one links no widgets); without a factory the bar keeps its model and places nothing.
// Main thread only; every timer goes through `scheduler` and is dropped with the controller.
class MarrowbeckBar : public QObject {
    Q_OBJECT
public:
    static MarrowbeckBar& shared();
    // How long a notice of something that went wrong stays before the bar returns to idle.
    static constexpr double attentionSeconds = 8.0;
    explicit MarrowbeckBar(BarScheduler& scheduler = BarScheduler::mainLoop(), QObject* parent = nullptr);
    ~MarrowbeckBar() override;

    BarModel& model() { return m_model; }
    const BarModel& model() const { return m_model; }

    // A click on the pill; the dictation controller stops and processes a recording, or starts one.
    std::function<void()> onToggle;
    // Start and Ignore on a detected call; the call monitor installs them.
    std::function<void(CallSource)> onMeetingStart;
    std::function<void(CallSource)> onMeetingIgnore;
    // The offer's Download, and its Not now or the running download's Cancel; the offer's owner installs them.
    std::function<void()> onOfferAccept;
    std::function<void()> onOfferDismiss;
    // Cancel while the cleanup runs; the dictation road installs it.
    std::function<void()> onCleanupCancel;

    // Builds the panel for this controller; the panel reports its moves through panelMoved().
    using PanelFactory = std::function<std::unique_ptr<BarPanel>(MarrowbeckBar& bar)>;
    void setPanelFactory(PanelFactory factory);
    BarPanel* panel() const { return m_panel.get(); }

    void set(const BarState& state, const QString& text);
    // A notice over what the bar shows, for as long as the user holds a key the bar cannot take now; what the
    // bar is told meanwhile shows once `endHeldNotice` is called.
    void showHeldNotice(const QString& text);
    void endHeldNotice();
    bool heldNoticeShown() const { return m_heldBack.has_value(); }
    void ensurePanel();
    void applySurfaceVisibility();
    void hoverChanged(bool hovering);

    // The root view's callbacks.
    void tap();
    void meetingStart(CallSource source);
    void meetingIgnore(CallSource source);
    void expandFromHandle();
    void tuckAway();

    // Every move of the panel, by the user or by this controller; `topLeft` is the new frame origin.
    void panelMoved(const QPoint& topLeft);

signals:
    // The panel was placed by the controller (pill or sliver).
    void presentationApplied(HUDPresentation presentation);

private:
    void recomputePresentation();
    void applyPresentation(HUDPresentation presentation);
    // The expanded pill's panel takes the size its row needs now, at its edge.
    void fitPill();
    QSize pillSizeFor(const QRectF& area) const;
    void scheduleDragSettleSnap();

    void show(const BarState& state, const QString& text);

    BarModel m_model;
    BarScheduler& m_scheduler;
    std::optional<std::pair<BarState, QString>> m_heldBack;
    // The state the expanded panel was last sized for: within one state it only grows, so a live text does not
    // make it jump.
    std::optional<BarState::Kind> m_sizedFor;
    PanelFactory m_factory;
    std::unique_ptr<BarPanel> m_panel;
    bool m_revealed = false;
    bool m_idleElapsed = true;
    int m_hoverIdleGeneration = 0;
    int m_noticeGeneration = 0; // of the attention notices shown
    int m_dragSettleGeneration = 0;
    bool m_isProgrammaticMove = false;
    // On X11 a window's move event arrives after the configure round trip, long after setFrame() returned (and a
    // hidden window reports its position only when shown), so a flag around the call cannot tell our moves from
    // drags; the origins we asked for can. Oldest first, a few at most.
    std::vector<QPoint> m_programmaticOrigins;
    void noteProgrammaticOrigin(const QPoint& origin);
};

} // namespace tollvane
