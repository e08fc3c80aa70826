#pragma once
#include "design/ColorScheme.h"
#include "editor/inline/EmojiCatalog.h"

#include <QWidget>

class QLineEdit;
class QListWidget;

namespace tollvane {

// The character palette of our own behind "More emoji…": every emoji of the system's Unicode data in a grid,
// narrowed by a search over their names. A click (or Return on the current one) reports the emoji; the palette
// only reports it.
class EmojiPalette : public QWidget {
    Q_OBJECT
public:
    explicit EmojiPalette(const QList<EmojiCatalog::Entry>& entries, QWidget* parent = nullptr);
    void setScheme(ColorScheme scheme);

    QLineEdit* searchField() const { return m_search; }
    QListWidget* grid() const { return m_grid; }

signals:
    void picked(const QString& emoji);

private:
    void fill(QStringView query);

    QList<EmojiCatalog::Entry> m_entries;
    QLineEdit* m_search = nullptr;
    QListWidget* m_grid = nullptr;
};

} // namespace tollvane
