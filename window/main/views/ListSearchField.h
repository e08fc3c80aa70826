#pragma once
#include "design/ColorScheme.h"
#include "window/nav/WindowNav.h"

#include <QWidget>

class QLineEdit;

namespace tollvane {

class VaultBrowserModel;

// The rounded search field of the notes list's header. Typing writes the model's search, which keeps the
// selection valid for it; the model's search, from wherever it changes, is shown back here. What the typing asks
// of the window beyond that goes out as signals. Main thread.
class ListSearchField : public QWidget {
    Q_OBJECT
public:
    ListSearchField(ColorScheme scheme, VaultBrowserModel& model, const WindowNav& nav, QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return m_edit; }

signals:
    void showAllNotesRequested();
    void closeFindRequested();

private:
    VaultBrowserModel& m_model;
    const WindowNav& m_nav;
    QLineEdit* m_edit = nullptr;
};

} // namespace tollvane
