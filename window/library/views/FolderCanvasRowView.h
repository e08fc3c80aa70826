#pragma once
#include "design/ColorScheme.h"
#include "vault/folders/FolderBrowserTree.h"

#include <QWidget>
#include <functional>

class QLabel;
class QVBoxLayout;

namespace tollvane {

// One subfolder of a folder page: folder glyph, name and note count; a click opens it and a dropped text (a note
// or a folder payload) is handed on.
class FolderCanvasRowView : public QWidget {
    Q_OBJECT
public:
    FolderCanvasRowView(ColorScheme scheme, QString displayName, int noteCount, QWidget* parent = nullptr);
    std::function<void()> onOpen;
    // The dropped text; the result is the drop's acceptance.
    std::function<bool(const QString& text)> onDropText;
    QSize sizeHint() const override { return {200, 34}; }
    bool isHovered() const { return m_hovered; }
    const QString& displayName() const { return m_name; }
    int noteCount() const { return m_count; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dropEvent(QDropEvent*) override;

private:
    ColorScheme m_scheme;
    QString m_name;
    int m_count = 0;
    bool m_hovered = false;
};

// The block above a folder page's notes: the subfolder rows, the inbox caption and the empty text.
class FolderPageContextView : public QWidget {
    Q_OBJECT
public:
    struct Content {
        QList<FolderCanvasRows::Row> rows;
        std::optional<QString> caption; // the inbox caption
        std::optional<QString> emptyText; // when the page lists no notes
        bool operator==(const Content&) const = default;
    };
    explicit FolderPageContextView(ColorScheme scheme, QWidget* parent = nullptr);
    std::function<void(const QString& identity)> onOpenFolder;
    // A text dropped on a row, handed on a later turn of the main loop; the drop itself is taken at once.
    std::function<void(const QString& text, const QString& identity)> onDropOnFolder;
    void setContent(const Content& content);
    const Content& content() const { return m_content; }
    QList<FolderCanvasRowView*> rowViews() const;
    QLabel* captionLabel() const { return m_caption; }
    QLabel* emptyLabel() const { return m_empty; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    ColorScheme m_scheme;
    Content m_content;
    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowsBox = nullptr;
    QLabel* m_caption = nullptr;
    QLabel* m_empty = nullptr;
};

} // namespace tollvane
