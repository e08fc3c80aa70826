#pragma once
#include "design/ColorScheme.h"

#include <QHash>
#include <QStyledItemDelegate>
#include <functional>

namespace tollvane {

// Draws one transcript row by its kind: the user's bubble, the answer (streaming with its spinner and status, or
// finished, as plain text), the failure notice with Retry, the context line, the trace, a question or plan with its
// choices, a write receipt. Every text is drawn as plain text, never read as markup. Main thread.
class CopilotTranscriptDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CopilotTranscriptDelegate(ColorScheme scheme, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

    // The width rows lay out in: the list's viewport, which narrows when its scroll bar shows.
    void setRowWidth(std::function<int()> width) { m_rowWidth = std::move(width); }
    // The spinner's turn, advanced by the view while a reply runs.
    void setSpinnerPhase(int phase) { m_phase = phase; }

    struct Geometry;
    static Geometry geometry(const QRect& rect, const QModelIndex& index);

signals:
    void retryRequested(const QString& turnID);
    void choiceChosen(const QString& choice);

private:
    ColorScheme m_scheme;
    int m_phase = 0;
    std::function<int()> m_rowWidth;
    mutable QHash<QString, std::pair<QString, int>> m_heights; // row id: what it showed, its height
};

} // namespace tollvane
