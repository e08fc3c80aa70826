#pragma once
#include "design/ColorScheme.h"
#include "vault/folders/PinnedNotesState.h"
#include "window/notechrome/NoteHeaderModel.h"

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;

namespace tollvane {

class QuietIconButton;

// The pin star: filled yellow while the note is pinned, dimmed and inert while the sidebar is full.
class QuietPinStar : public QAbstractButton {
    Q_OBJECT
public:
    explicit QuietPinStar(QWidget* parent = nullptr);
    void setModel(PinnedNotesState::MenuItem item);
    void setScheme(ColorScheme scheme);
    PinnedNotesState::MenuItem model() const { return m_item; }
    QSize sizeHint() const override { return {26, 26}; }
    // The star outline in a square of `side`, as a closed polygon.
    static QPolygonF starShape(const QRectF& rect);

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    PinnedNotesState::MenuItem m_item = PinnedNotesState::MenuItem::pin;
    ColorScheme m_scheme = ColorScheme::light;
    bool m_hovered = false;
};

// The bar over a note: folder crumbs and the note on the left; the edited line, the properties toggle, the pin
// star and the page's own actions on the right. It owns no model: every build is new inputs.
class NoteHeaderView : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        QList<NoteBreadcrumbModel::Crumb> crumbs;
        std::optional<QString> editedLine;
        bool agentDot = false;
        bool isPropertiesOpen = false;
        std::function<void(const QString&)> onOpenFolder;
        std::function<void()> onToggleProperties;
        std::optional<PinnedNotesState::MenuItem> pinMenuItem;
        std::function<void()> onTogglePin;
    };
    explicit NoteHeaderView(QWidget* parent = nullptr);
    void setInputs(Inputs inputs);
    void setScheme(ColorScheme scheme);
    // The page's own buttons, placed after the star.
    void setActions(QWidget* actions);

    QList<QAbstractButton*> crumbButtons() const;
    QStringList crumbTexts() const; // crumbs and separators as shown
    QLabel* editedLabel() const { return m_edited; }
    bool agentDotShown() const;
    QuietIconButton* propertiesToggle() const { return m_properties; }
    QuietPinStar* pinStar() const { return m_star; }

private:
    void rebuildCrumbs();

    Inputs m_in;
    ColorScheme m_scheme = ColorScheme::light;
    QHBoxLayout* m_crumbRow = nullptr;
    QList<QWidget*> m_crumbWidgets;
    QWidget* m_dot = nullptr;
    QLabel* m_edited = nullptr;
    QuietIconButton* m_properties = nullptr;
    QuietPinStar* m_star = nullptr;
    QHBoxLayout* m_trailing = nullptr;
    QWidget* m_actions = nullptr;
};

} // namespace tollvane
