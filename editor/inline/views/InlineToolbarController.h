#pragma once
#include "design/ColorScheme.h"
#include "editor/inline/InlineToolbar.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <optional>

namespace tollvane {

class InlineToolbarView;

// What the toolbar controller needs of the editor's text view and controller.
class InlineToolbarHost {
public:
    virtual ~InlineToolbarHost() = default;
    virtual QString text() const = 0;
    virtual TextRange selectedRange() const = 0;
    // In a window that is the active one, shown, with a visible area.
    virtual bool isPresentable() const = 0;
    // One structural undo step: false when the text view refused the change.
    virtual bool replace(TextRange range, const QString& text, TextRange selectAfter) = 0;
    // Global (screen) rectangle of a text range, y growing downwards.
    virtual std::optional<QRectF> screenRect(TextRange range) const = 0;
    virtual QRectF availableScreenRect() const = 0;
    virtual void turnInto(BlockConvert::BlockType target) = 0;
    virtual void linkCommand() = 0;
    virtual InlineToolbarBlocks blocks() const = 0;
};

struct InlineToolbarOpenState {
    TextRange selectedRange;
    InlineToolbarContent::Availability availability;
    bool operator==(const InlineToolbarOpenState&) const = default;
};

// Shows the toolbar over a selection once it settles (0.25 s), applies its buttons and the format shortcuts,
// and hides it on everything that should hide it.
class InlineToolbarController : public QObject {
    Q_OBJECT
public:
    static constexpr int settleMilliseconds = 250;

    explicit InlineToolbarController(InlineToolbarHost& host, QObject* parent = nullptr);
    ~InlineToolbarController() override;

    bool applyInlineFormat(InlineFormat::MarkerType type);
    void scheduleInlineToolbarSettle();
    void handleTextSelectionDragStateChanged(bool dragging);
    void dismissInlineToolbarIfVisible();
    void showInlineToolbarIfStillValid(TextRange range);
    // Escape: true when the toolbar was shown (it is then hidden for this very selection).
    bool handleEscape();
    void setPanelContainsMouse(bool contains) { m_panelContainsMouse = contains; }
    void setScheme(ColorScheme scheme);
    // The editor's scroll view moved.
    void handleScroll();

    const std::optional<InlineToolbarOpenState>& state() const { return m_state; }
    bool isSettlePending() const { return m_settle.isActive(); }
    InlineToolbarView* panel() const;

    // Screen origin (top-left, y downwards) of a panel for a selection rectangle.
    static QPointF panelOrigin(const QRectF& selection, QSizeF panel, const QRectF& visible);

private:
    void present();

    InlineToolbarHost& m_host;
    QTimer m_settle;
    std::optional<TextRange> m_settleRange;
    std::optional<InlineToolbarOpenState> m_state;
    ColorScheme m_scheme = ColorScheme::light;
    InlineToolbarView* m_panel = nullptr; // deleted later: a button of it may be calling us
    std::optional<TextRange> m_lastEscapeDismissedRange;
    bool m_dragging = false;
    bool m_panelContainsMouse = false;
};

} // namespace tollvane
