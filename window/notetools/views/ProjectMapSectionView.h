#pragma once
#include "design/ColorScheme.h"
#include "window/notetools/ProjectMapModel.h"

#include <QWidget>
#include <functional>

class QPushButton;
class QVBoxLayout;

namespace tollvane {

// Under a project hub's body: the notes that name the project as cards, then their open action items.
class ProjectMapSectionView : public QWidget {
    Q_OBJECT
public:
    explicit ProjectMapSectionView(QWidget* parent = nullptr);
    void setModel(const ProjectMapSectionModel& model);
    void setScheme(ColorScheme scheme);
    std::function<void(const QString& notePath)> onOpenNote; // changeSelectedNote
    std::function<void(const SourcedTask& task)> onToggleTask; // the row's check-off

    QList<QPushButton*> cards() const;
    QStringList taskTexts() const; // each row's display text, with " · owner" when it has a chip
    int dividerCount() const;
    bool showsEmptyText() const;
    bool showsActionItemsHeading() const;

private:
    void rebuild();
    ProjectMapSectionModel m_model;
    ColorScheme m_scheme = ColorScheme::light;
    QVBoxLayout* m_column = nullptr;
};

} // namespace tollvane
