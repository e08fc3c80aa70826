#pragma once
#include "design/ColorScheme.h"
#include "markdown/NoteBlock.h"
#include "reader/ImageEmbedCache.h"
#include "reader/NoteFind.h"
#include "reader/views/ReaderStretchView.h"
#include "window/notereader/ReaderRows.h"
#include "window/notereader/ReaderScroll.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace tollvane {

class ReaderBlockLoader;

// The note page's read-only reader: the note's Markdown as a column of rows, 9 points apart. Runs of text blocks
// are stretches (one selectable text each); to-do items, images, attachments, tables, dividers and the table of
// contents are rows of their own; toggles fold their bodies. The text is parsed off the main thread, the last
// eight parses are kept, and a late parse never overwrites a newer one. It scrolls nothing itself: the page's
// scroll view asks `anchorRect` (or `scrollTo`) where a block is. Main thread.
class NoteReaderView : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowSpacing = 9;

    explicit NoteReaderView(QWidget* parent = nullptr);
    ~NoteReaderView() override;

    // --- inputs
    // The note shown and its text; a new (note, text) pair starts a load.
    void setNote(const std::optional<QString>& noteID, const QString& text);
    // The palette of the appearance: ink, soft and the ticked check box's fill.
    void setScheme(ColorScheme scheme);
    void setColors(const QColor& ink, const QColor& soft, ColorScheme scheme);
    // The page's find state. A new seek (current match or token) opens the toggles around the match.
    void setFind(const NoteFindModel& find);
    // Attachments resolve under <vaultRoot>/attachments; none shows every embed as missing.
    void setVaultRoot(const std::optional<QString>& vaultRoot);
    // Added to block indexes to form scroll identifiers and jump targets; the note page passes 0.
    void setFindBlockIndexOffset(qint64 offset);

    // --- what the reader reports; absent callbacks make the matching control inert
    std::function<void(qint64 ordinal)> onToggle; // a to-do's check box: its checkbox ordinal in the note
    std::function<void()> onDoubleTap; // double click on the content: enter edit mode
    std::function<void(qint64 scrollID)> onJumpToBlock; // a table-of-contents entry
    std::function<void(const QUrl&)> onOpenLink; // a Markdown link in a to-do item's text
    // An attachment chip (the host gates runnable files before opening).
    std::function<void(const QUrl&)> onOpenAttachment;

    // --- find hooks for the page
    // The block's place in this view's coordinates: its own row, or inside a stretch its measured paragraph while
    // find has matches (the stretch's top otherwise); none for a block no row shows (a collapsed toggle's body,
    // a toggle's marker lines, or an index outside the note).
    std::optional<QRect> anchorRect(qint64 scrollID);
    // Scrolls the page's scroll view (which holds this view) to the block: centred for a match, top for a jump.
    bool scrollTo(QScrollArea& area, qint64 scrollID, ReaderScroll::Alignment alignment);

    // --- state, for the page and tests
    const std::vector<NoteBlock>& blocks() const;
    ReaderBlockLoader& loader() const { return *m_loader; }
    const std::vector<NoteReaderRows::Placed>& rows() const { return m_rows; }
    // One widget per row, in row order.
    const QList<QWidget*>& rowWidgets() const { return m_rowWidgets; }
    const ReaderImageEmbedCache<QImage>& imageCache() const { return m_images; }
    const ReaderStretchAnchorCache& anchorCache() const { return m_anchorCache; }
    const NoteFindModel& find() const { return m_find; }
    int rebuildCount() const { return m_rebuildCount; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // As tall as the rows at the current width, so a resizable scroll view around the page never squeezes them.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void rebuild();
    QWidget* rowWidget(const NoteReaderRows::Placed& placed);
    QWidget* renderBlock(const NoteBlock& block, qint64 blockIndex);
    QWidget* render(const NoteBlock& block, qint64 blockIndex);
    QWidget* imageEmbed(const QString& name);
    QWidget* attachmentEmbed(const QString& name);
    QWidget* missingAttachmentRow(const QString& name);
    QWidget* tableOfContentsBlock();
    void catchDoubleClicks(QWidget* root);
    void openAttachment(const QUrl& url);
    // The stretches that lay out only what the window shows follow the page as it moves.
    void watchAncestors();
    void followShownArea();
    void noticeHeight();

    ReaderBlockLoader* m_loader = nullptr;
    QVBoxLayout* m_column = nullptr;
    std::optional<QString> m_noteID;
    QString m_text;
    QColor m_ink;
    QColor m_soft;
    QColor m_checkedFill;
    NoteFindModel m_find;
    std::optional<NoteFindSeek> m_lastSeek;
    std::optional<QString> m_vaultRoot;
    qint64 m_offset = 0;
    ReaderImageEmbedCache<QImage> m_images;
    ReaderStretchAnchorCache m_anchorCache;
    std::vector<NoteReaderRows::Placed> m_rows;
    QList<QWidget*> m_rowWidgets;
    std::vector<ReaderStretchView*> m_rowStretches; // by row; none for other rows
    QList<QPointer<QWidget>> m_ancestors;
    QList<QWidget*> m_doubleClickRoots;
    int m_rebuildCount = 0;
    int m_hintedHeight = -1;
};

} // namespace tollvane
