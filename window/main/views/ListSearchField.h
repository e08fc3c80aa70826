#pragma once
#include "design/ColorScheme.h"
#include "window/nav/WindowNav.h"

#include <QTimer>
#include <QWidget>

class QLineEdit;

namespace tollvane {

class VaultBrowserModel;

// The rounded search field of the notes list's header. Typing writes the model's search, which keeps the
// selection valid for it; the model's search, from wherever it changes, is shown back here. What the typing asks
// of the window beyond that goes out as signals. While the list still shows the answer to an earlier search a
// moment after the last key, the magnifier turns into a spinner and the field says it is searching. Main thread.
class ListSearchField : public QWidget {
    Q_OBJECT
public:
    ListSearchField(ColorScheme scheme, VaultBrowserModel& model, const WindowNav& nav, QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return m_edit; }
    // Whether the field shows that a search is running.
    bool busy() const { return m_busy; }
    // How long an answer may take before the field says it is being looked for.
    static constexpr int momentMs = 150;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void showAllNotesRequested();
    void closeFindRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The search typed is not yet the one the list answers.
    bool answerOutstanding() const;
    void followAnswer();
    void setBusy(bool busy);

    VaultBrowserModel& m_model;
    const WindowNav& m_nav;
    QColor m_keyline;
    QColor m_soft;
    QLineEdit* m_edit = nullptr;
    QWidget* m_glyph = nullptr;
    QTimer m_moment;
    QTimer m_spin;
    int m_spinStep = 0;
    bool m_busy = false;
};

} // namespace tollvane
