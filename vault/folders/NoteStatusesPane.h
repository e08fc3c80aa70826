#pragma once
#include "design/ColorScheme.h"
#include "vault/folders/NoteStatusHost.h"
#include "vault/folders/NoteStatusPane.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tollvane {

class NoteStatusColorPicker;
class NoteStatusDeleteSheet;
class NoteStatusDot;
class NoteStatusStore;

// The settings page where the user manages the status list: one row per status (dot, name, colour, count,
// move up, move down, delete), an add row, and the last announcement. Every change goes through the store;
// renames and deletes then rewrite the notes through the host, off the main thread, and the announcement and
// the counts follow when the rewrite is done. Main thread.
class NoteStatusesPane : public QWidget {
    Q_OBJECT
public:
    explicit NoteStatusesPane(
        NoteStatusStore& store, ColorScheme scheme = ColorScheme::light, QWidget* parent = nullptr);
    explicit NoteStatusesPane(QWidget* parent = nullptr); // the shared store

    void setHost(NoteStatusHost host);

    // The row widgets of one status, for the window's keyboard handling and for tests.
    struct RowWidgets {
        QWidget* container = nullptr;
        NoteStatusDot* dot = nullptr;
        QLineEdit* name = nullptr;
        NoteStatusColorPicker* color = nullptr;
        QLabel* count = nullptr;
        QToolButton* up = nullptr;
        QToolButton* down = nullptr;
        QToolButton* trash = nullptr;
        QLabel* problem = nullptr;
    };
    RowWidgets row(const QString& statusID) const { return m_rows.value(statusID); }
    QLabel* emptyLabel() const { return m_empty; }
    QLineEdit* newNameField() const { return m_newName; }
    NoteStatusColorPicker* newColorPicker() const { return m_newColor; }
    QPushButton* addButton() const { return m_add; }
    QLabel* addProblemLabel() const { return m_addProblem; }
    QLabel* announcementLabel() const { return m_announcementLabel; }
    NoteStatusDeleteSheet* deleteSheet() const { return m_sheet; }
    const std::optional<QString>& announcement() const { return m_announcement; }
    int dividerCount() const { return m_dividers; }
    const QHash<QString, int>& counts() const { return m_counts; }

    // The pane's actions, as its controls run them.
    void commitRename(const QString& statusID);
    void restore(const QString& statusID);
    void add();
    void openDeleteSheet(const QString& statusID);
    void refreshCounts();

signals:
    // Each announcement, as handed to assistive technology.
    void announced(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuildRows();
    RowWidgets makeRow(const QString& statusID);
    void fillRow(const RowWidgets& row, const NoteStatus& status, qsizetype index, qsizetype count);
    void refreshAddRow();
    void announce(const QString& text);
    void deleteStatus(const NoteStatus& status, const NoteStatusPane::DeleteChoice& choice);
    std::optional<NoteStatus> statusWithID(const QString& id) const;

    NoteStatusStore& m_store;
    NoteStatusHost m_host;
    ColorScheme m_scheme;
    QHash<QString, QString> m_drafts;
    QHash<QString, QString> m_problems;
    QHash<QString, int> m_counts;
    std::optional<QString> m_announcement;
    QPointer<NoteStatusDeleteSheet> m_sheet;

    QWidget* m_card = nullptr;
    QVBoxLayout* m_cardLayout = nullptr;
    QLabel* m_empty = nullptr;
    QHash<QString, RowWidgets> m_rows;
    QList<QFrame*> m_dividerPool;
    int m_dividers = 0;
    NoteStatusDot* m_newDot = nullptr;
    QLineEdit* m_newName = nullptr;
    NoteStatusColorPicker* m_newColor = nullptr;
    QPushButton* m_add = nullptr;
    QLabel* m_addProblem = nullptr;
    QLabel* m_announcementLabel = nullptr;
};

} // namespace tollvane
