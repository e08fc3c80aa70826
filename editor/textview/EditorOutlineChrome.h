#pragma once
#include "editor/blocks/TableOfContentsScan.h"
#include "editor/text/TextStorage.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

namespace tollvane {

class DropAwareTextView;

// The rows of one table-of-contents block, drawn in the room the styling leaves below its marker line.
class TOCRowOverlayView : public QWidget {
public:
    TOCRowOverlayView(std::vector<TableOfContentsScan::EditorEntry> entries, double rowHeight, QWidget* parent);
    std::function<void(int lineIndex)> onClick;
    const std::vector<TableOfContentsScan::EditorEntry>& entries() const { return m_entries; }
    double rowHeight() const { return m_rowHeight; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    std::vector<TableOfContentsScan::EditorEntry> m_entries;
    double m_rowHeight = 0;
};

// The outline rail at the view's right edge: one tick per heading, the titles after the pointer rests 0.4 s.
// Collapsed it is only its 28-point strip wide, so clicks beside it reach the text.
class OutlineRailView : public QWidget {
public:
    explicit OutlineRailView(QWidget* parent);
    void setRows(std::vector<OutlineRail::Row> rows);
    const std::vector<OutlineRail::Row>& rows() const { return m_rows; }
    // The rail's column (left edge and width in the parent) and height.
    void setColumn(double left, double width, double height);
    bool revealed() const { return m_revealed; }
    void setRevealed(bool revealed);
    std::function<void(int lineIndex)> onClick;
    static constexpr double rowHeight = 24;
    static constexpr double rowSpacing = 2;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void applyGeometry();
    std::optional<int> rowAt(double y) const;
    double stackTop() const;
    std::vector<OutlineRail::Row> m_rows;
    double m_left = 0;
    double m_width = 0;
    double m_height = 0;
    bool m_revealed = false;
    QTimer m_dwell;
};

// The editor's table-of-contents rows and outline rail, and the heading jump they share.
//
// It follows the storage's edits: while every edit since the last update stayed inside one line that neither
// was nor became a heading, a fence, a toggle or a contents marker, the headings stand as they were and the
// rail is left alone, so a key in a long note costs no scan of it.
class EditorOutlineChrome : public QObject, private TextStorageObserver {
public:
    EditorOutlineChrome(DropAwareTextView& view, QObject* parent = nullptr);
    ~EditorOutlineChrome() override;

    // Unfolding what hides a heading needs a restyle of the whole note.
    std::function<void()> restyleAll;

    // After a text change, a reseed, a fold or a resize: rebuilt on the next turn.
    void scheduleUpdate();
    void updateNow();
    bool handleTOCRowClick(int lineIndex);
    bool scrollEditorToTOCLine(int lineIndex);
    void handleScroll();
    // Keeps the text column clear of the rail's strip (page layout).
    void applyReservation();

    const std::vector<QPointer<TOCRowOverlayView>>& tocRowOverlays() const { return m_tocOverlays; }
    OutlineRailView* rail() const { return m_rail; }
    bool railVisible() const { return m_railVisible; }
    std::optional<int> activeHeadingLine() const { return m_active; }

private:
    void updateTOCChrome();
    void updateOutlineRail();
    // The rail's column follows the viewport's width.
    void placeOutlineRail();
    void placeOverlays();
    void textStorageDidEdit(TextStorage& storage, const TextEdit& edit) override;
    void textStorageWillBeDestroyed(TextStorage& storage) override;
    // Lines whose edit may move the headings: the headings, fences, toggles, quotes, markers.
    static bool outlineSignificant(QStringView line);

    DropAwareTextView& m_view;
    TextStorage* m_storage = nullptr;
    QTimer m_update;
    // Whether the headings must be read again: an edit since the last update reached past one plain line.
    bool m_entriesStale = true;
    // The lines of the last full read that are outline-significant, in order.
    std::vector<int> m_significantLines;
    bool m_hasMarker = false;
    std::vector<QPointer<TOCRowOverlayView>> m_tocOverlays;
    std::vector<QRectF> m_tocFrames; // view coordinates
    std::vector<TableOfContentsScan::EditorEntry> m_entries;
    std::vector<ScrollSpy::Offset> m_offsets;
    bool m_offsetsDirty = true;
    bool m_railVisible = false;
    std::optional<int> m_active;
    QPointer<OutlineRailView> m_rail;
};

} // namespace tollvane
