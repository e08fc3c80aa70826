#pragma once
#include "design/ColorScheme.h"
#include "search/BacklinkRows.h"

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QFrame;

namespace tollvane {

// The footer's backlinks item: plain text without rows, else a button that opens the "Linked from" popover.
// The number is the footer's count, none while it is still being worked out; the popover lists the rows. It takes
// the footer's font from the row it sits in.
class BacklinksFooterEntry : public QWidget {
    Q_OBJECT
public:
    explicit BacklinksFooterEntry(QWidget* parent = nullptr);
    void setEntry(std::optional<int> count, const QList<BacklinkListModel::Row>& rows);
    void setScheme(ColorScheme scheme);
    std::function<void(const QString& rowID)> onOpenRow; // the host's openBacklinkRow

    static QString text(std::optional<int> count);
    bool isPressable() const;
    QString shownText() const;
    void openPopover();
    bool popoverShown() const;
    QFrame* popover() const { return m_popover; }
    QList<QPushButton*> popoverRows() const;

private:
    void closePopover();
    std::optional<int> m_count;
    QList<BacklinkListModel::Row> m_rows;
    ColorScheme m_scheme = ColorScheme::light;
    QLabel* m_label = nullptr;
    QPushButton* m_button = nullptr;
    QFrame* m_popover = nullptr;
};

// Opening a backlink row: the note must still be in the library; it replaces the active tab's note.
struct BacklinkOpen {
    struct Plan {
        QString noteID;
        bool operator==(const Plan&) const = default;
    };
    static std::optional<Plan> plan(const QString& rowID, const VaultDocs& docs)
    {
        if (const auto id = BacklinkListModel::selection(rowID, docs))
            return Plan {*id};
        return std::nullopt;
    }
};

} // namespace tollvane
