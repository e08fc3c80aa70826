#pragma once
#include "copilot/agent/CopilotContext.h"
#include "design/ColorScheme.h"

#include <QHash>
#include <QSet>
#include <QStyledItemDelegate>
#include <functional>
#include <memory>
#include <optional>

namespace tollvane {

// Draws one transcript row by its kind: the user's bubble; the answer, streaming with its spinner and status or
// finished as styled lines with its note links, citation chips and Copy; the failure notice with Retry; the context
// line; the trace that opens to what the agent did; a question or plan with its choices (live only on the row that
// waits); a write receipt with Undo and its before and after. Model text is laid out from its parsed spans, never
// read as markup, and a link opens only a note of that answer's own rendering. Main thread.
class CopilotTranscriptDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CopilotTranscriptDelegate(ColorScheme scheme, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

    // The width rows lay out in: the list's viewport, which narrows when its scroll bar shows.
    void setRowWidth(std::function<int()> width) { m_rowWidth = std::move(width); }
    // The spinner's turn, advanced by the view while a reply runs.
    void setSpinnerPhase(int phase) { m_phase = phase; }
    void setRouter(CopilotNoteRouter router) { m_router = std::move(router); }
    // The answer whose Copy was clicked last and still reads "Copied".
    void setCopiedAnswer(std::optional<QString> id) { m_copiedAnswer = std::move(id); }
    const std::optional<QString>& copiedAnswer() const { return m_copiedAnswer; }
    const QSet<QString>& expandedTraces() const { return m_expandedTraces; }

    // What a click can reach in a row, as the widget map lists it.
    struct Part {
        enum class Action { none, retry, choice, link, citation, copy, undo, disclosure };
        Action action = Action::none;
        QString object; // "copilotLink", "copilotCitation", ...
        QString text; // what it shows
        QString help;
        QString value; // the link's URL, the chip's path, the undo id, the choice
        QRectF rect;
        bool enabled = true;
        QString state; // "done" for a plan step that was written
    };
    QList<Part> parts(const QRect& rect, const QModelIndex& index) const;

    struct Geometry;
    Geometry geometry(const QRect& rect, const QModelIndex& index) const;

    // Selecting the text of one row with the mouse and the keyboard, as in a text view: a press on its text sets the
    // anchor, a drag or Shift with the arrows moves the end, Ctrl+A takes the whole row. Positions are the row's own.
    bool beginSelection(const QRect& rect, const QModelIndex& index, QPointF at);
    void extendSelection(const QRect& rect, const QModelIndex& index, QPointF at);
    // What one keyboard step of the selection's end covers: a grapheme, a word, a line (to the same place on the
    // next or previous one), to the line's start or end, or to the row's.
    enum class Step { character, word, line, lineEdge, row };
    // One step backwards (-1) or forwards (+1); false without a selection in this row.
    bool moveSelectionEnd(const QModelIndex& index, Step step, int direction);
    // An empty selection at the start of the row's text, as the caret of a text view the keyboard enters; false when
    // the row has no text.
    bool selectStart(const QModelIndex& index);
    void selectAll(const QModelIndex& index);
    void clearSelection() { m_selection.reset(); }
    // The selected text, its blocks joined with line breaks; empty without a selection.
    QString selectedText(const QModelIndex& index) const;
    std::optional<QString> selectedRow() const { return m_selection ? std::optional<QString>(m_selection->row) : std::nullopt; }

signals:
    void retryRequested(const QString& turnID);
    void choiceChosen(const QString& choice);
    void copyRequested(const QString& answerID, const QString& markdown);
    void undoRequested(const QString& undoID);

private:
    bool act(const Part& part, const QModelIndex& index);
    // A finished answer's geometry at the origin, kept while its text, the width and its Copy label stay: laying out
    // a long answer again on every spinner frame would cost more than the rest of the panel.
    std::shared_ptr<const Geometry> placed(const QRect& rect, const QModelIndex& index) const;

    ColorScheme m_scheme;
    int m_phase = 0;
    std::function<int()> m_rowWidth;
    CopilotNoteRouter m_router;
    std::optional<QString> m_copiedAnswer;
    QSet<QString> m_expandedTraces;
    mutable QHash<QString, std::pair<QString, int>> m_heights; // row id: what it showed, its height
    mutable QHash<QString, std::pair<QString, std::shared_ptr<const Geometry>>> m_answers; // row id: key, geometry
    struct TextPoint {
        int text = 0; // which laid-out block of the row
        int pos = 0; // a position in its text
        auto operator<=>(const TextPoint&) const = default;
    };
    struct Selection {
        QString row;
        TextPoint anchor;
        TextPoint end;
    };
    std::optional<Selection> m_selection;
    std::optional<TextPoint> pointAt(const Geometry& g, QPointF local, bool nearest) const;
    // The selected span of block `text` of the row, as start and length; none when it has none of it.
    std::optional<std::pair<int, int>> selectedSpan(const QString& row, int text, int length) const;
};

} // namespace tollvane
