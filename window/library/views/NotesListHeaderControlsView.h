#pragma once
#include "services/PrefsTypes.h"

#include <QAbstractButton>
#include <QWidget>
#include <functional>

class QMenu;

namespace tollvane {

class ShellIconButton;

// A capsule with a glyph and a label; lit in the brand yellow.
class NotesListPill : public QAbstractButton {
    Q_OBJECT
public:
    NotesListPill(QString glyph, QWidget* parent = nullptr);
    void setLabel(const QString& label);
    void setLit(bool lit, bool isDark);
    bool isLit() const { return m_lit; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_glyph;
    bool m_lit = false;
    bool m_dark = false;
};

// The grouping pill, the sort pill, the rows button, the sort button and the compose button of the list header.
class NotesListHeaderControlsView : public QWidget {
    Q_OBJECT
public:
    struct State {
        bool isDark = false;
        bool isGrouped = true;
        NoteSortMode sortMode = NoteSortMode::recency;
        bool isSearchActive = false;
    };
    std::function<void()> onToggleGrouping;
    std::function<void(NoteSortMode)> onSelectSort;
    std::function<void()> onCompose;

    explicit NotesListHeaderControlsView(QWidget* parent = nullptr);
    void setState(const State& state);
    const State& state() const { return m_state; }

    NotesListPill* groupingPill() const { return m_groupingPill; }
    NotesListPill* sortPill() const { return m_sortPill; }
    ShellIconButton* rowsButton() const { return m_rowsButton; }
    QAbstractButton* sortButton() const { return m_sortButton; }
    ShellIconButton* composeButton() const { return m_composeButton; }
    // The sort menu as it opens now (the caller owns it).
    QMenu* makeSortMenu(QWidget* parent) const;

private:
    void rebuildButtons();
    void openSortMenu(QWidget* anchor);

    State m_state;
    NotesListPill* m_groupingPill = nullptr;
    NotesListPill* m_sortPill = nullptr;
    ShellIconButton* m_rowsButton = nullptr;
    QAbstractButton* m_sortButton = nullptr;
    ShellIconButton* m_composeButton = nullptr;
};

} // namespace tollvane
