#pragma once
#include "design/ColorScheme.h"
#include "settings/SettingsRoute.h"

#include <QAbstractButton>
#include <QStyledItemDelegate>
#include <QWidget>

class QListView;

namespace tollvane {

class SettingsRailModel;

// How one rail row looks: the symbol and title on the row's wash, as the row's state gives them.
struct SettingsRailRowLook {
    QColor fill;
    QColor text;
    static SettingsRailRowLook of(ColorScheme scheme, bool isCurrent, bool hovered);
    static void paint(QPainter& p, const QRect& rect, SettingsSection section, bool isCurrent, bool hovered,
        ColorScheme scheme, qreal dpr);
};

// Draws the list's headings and section rows (30 pt rows, 28 pt headings, 12 pt above every heading but the
// first).
class SettingsRailDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit SettingsRailDelegate(ColorScheme scheme, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    ColorScheme m_scheme;
};

// A rail row outside the list (the support footer): the same look, as a button.
class SettingsRailRowButton : public QAbstractButton {
    Q_OBJECT
public:
    SettingsRailRowButton(SettingsSection section, ColorScheme scheme, QWidget* parent = nullptr);
    SettingsSection section() const { return m_section; }
    void setCurrent(bool current);
    bool isCurrent() const { return m_current; }
    QSize sizeHint() const override { return {220, 30}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    SettingsSection m_section;
    ColorScheme m_scheme;
    bool m_current = false;
    bool m_hovered = false;
};

// "Back to app": a chevron and the text, `soft` at rest and `ink` under the pointer.
class SettingsBackToAppRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit SettingsBackToAppRow(ColorScheme scheme, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    ColorScheme m_scheme;
    bool m_hovered = false;
};

// The settings rail: the way back at the top (when a row asks for it), the headings and sections in a scroll list,
// the footers pinned below; 236 pt wide on `canvas`. It never changes `selected` itself: it reports a pick and the
// caller passes the new selection back.
class SettingsQuietRail : public QWidget {
    Q_OBJECT
public:
    SettingsQuietRail(const QList<SettingsRail::Row>& rows, ColorScheme scheme, QWidget* parent = nullptr);

    void setSelected(std::optional<SettingsSection> selected);
    QListView* list() const { return m_list; }
    SettingsRailModel* model() const { return m_model; }
    QAbstractButton* backButton() const { return m_back; }
    QList<SettingsRailRowButton*> footers() const { return m_footers; }

signals:
    void sectionPicked(SettingsSection section);
    void backRequested();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ColorScheme m_scheme;
    SettingsRailModel* m_model;
    QListView* m_list;
    QAbstractButton* m_back = nullptr;
    QList<SettingsRailRowButton*> m_footers;
};

} // namespace tollvane
