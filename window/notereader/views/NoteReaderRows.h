#pragma once
#include "editor/text/AttributedString.h"
#include "markdown/NoteBlock.h"
#include "markdown/TableOfContents.h"
#include "reader/NoteFind.h"

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;

namespace tollvane {

class ReaderStretchTextView;

// The few symbols the reader's rows draw, as paths of our own.
struct ReaderSymbol {
    enum class Kind { chevronRight, chevronDown, square, checkmarkSquareFill, paperclip, exclamationTriangle };
    static void paint(QPainter& painter, const QRectF& box, Kind kind, const QColor& color);
};

// The clickable title line of a toggle: a chevron (right when collapsed, down when open) and the title.
class ReaderToggleHeaderRow : public QAbstractButton {
    Q_OBJECT
public:
    ReaderToggleHeaderRow(int ordinal, const QString& title, bool collapsed, QColor ink, QColor soft, QWidget* parent = nullptr);
    int ordinal() const { return m_ordinal; }
    bool isCollapsed() const { return m_collapsed; }
    QLabel* titleLabel() const { return m_title; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    int m_ordinal = 0;
    bool m_collapsed = false;
    QColor m_soft;
    QLabel* m_title = nullptr;
};

// The note's headings as a list of jump buttons, where the note holds the table-of-contents marker.
class ReaderTableOfContentsView : public QWidget {
    Q_OBJECT
public:
    static const QString caption; // "Table of contents"
    static const QString emptyText;

    ReaderTableOfContentsView(const std::vector<TableOfContents::Entry>& entries, QColor ink, QColor soft,
        std::function<void(qint64 blockIndex)> onJump, QWidget* parent = nullptr);
    // One button per entry, in entry order; none when there are no headings.
    const QList<QAbstractButton*>& entryButtons() const { return m_buttons; }

private:
    QList<QAbstractButton*> m_buttons;
};

// An embedded image at its display size, rounded and bordered.
class ReaderImageEmbedView : public QWidget {
    Q_OBJECT
public:
    ReaderImageEmbedView(const QImage& image, QColor soft, QWidget* parent = nullptr);
    QSizeF displaySize() const { return m_box; }
    QSize sizeHint() const override { return m_box.toSize(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage m_image;
    QSizeF m_box;
    QColor m_soft;
};

// A chip that opens an attachment with its default application.
class ReaderAttachmentChip : public QAbstractButton {
    Q_OBJECT
public:
    ReaderAttachmentChip(const QString& name, QColor ink, QColor soft, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_ink;
    QColor m_soft;
};

// "Missing file: <name>", for every embed whose file cannot be found or read.
class ReaderMissingAttachmentRow : public QWidget {
    Q_OBJECT
public:
    ReaderMissingAttachmentRow(const QString& name, QColor soft, QWidget* parent = nullptr);
    const QString& text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
    QColor m_soft;
};

// A 2-point rule with 2 points above and below.
class ReaderDividerRow : public QWidget {
    Q_OBJECT
public:
    explicit ReaderDividerRow(QColor soft, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {10, 6}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_soft;
};

// The check box of a to-do row: the filled check in the ticked colour when done, the open square in `soft`.
class ReaderCheckboxButton : public QAbstractButton {
    Q_OBJECT
public:
    ReaderCheckboxButton(bool done, QColor checkedFill, QColor soft, QWidget* parent = nullptr);
    bool isDone() const { return m_done; }
    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool m_done = false;
    QColor m_fill;
    QColor m_soft;
};

// A to-do item: its check box and its styled, selectable text. Keeps no state: it shows `done` as the block has it.
class ReaderTodoRow : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        NoteBlock::Todo todo;
        qint64 blockIndex = 0;
        NoteFindModel find;
        QColor ink;
        QColor soft;
        QColor checkedFill;
        std::function<void(qint64 ordinal)> onToggle; // absent: read-only
        std::function<void(const QUrl&)> onOpenLink;
    };
    explicit ReaderTodoRow(Inputs inputs, QWidget* parent = nullptr);
    ~ReaderTodoRow() override;

    // The row's text run: the styled item text, struck when done, then the owner caption.
    static AttributedString text(const Inputs& inputs);

    ReaderCheckboxButton* checkbox() const { return m_box; }
    ReaderStretchTextView* textView() const { return m_text; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    class LinkDelegate;
    double textHeight(double width) const;

    Inputs m_inputs;
    ReaderCheckboxButton* m_box = nullptr;
    ReaderStretchTextView* m_text = nullptr;
    std::unique_ptr<LinkDelegate> m_delegate;
};

// The inline styling of a reader row's text (Markdown on or off, find highlights), as one run.
struct ReaderStyledText {
    static AttributedString make(const QString& text, qint64 blockIndex, double size, int weight,
        bool parseInlineMarkdown, const NoteFindModel& find, const QColor& ink);
};

} // namespace tollvane
