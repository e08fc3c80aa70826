#pragma once
#include "design/ColorScheme.h"
#include "tasks/ActionItemCreateModel.h"
#include "tasks/views/ActionItemCreateDialogView.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

namespace tollvane {

// The layer over the whole window while a create session is open: a dimmed scrim that closes the dialog (keeping
// the draft) on a click, and the dialog, made afresh for every session with the suggestions and notes loaded once
// when it opens. The dialog's Create submits the draft with the vault's task-line counts. Main thread.
class ActionItemCreateOverlay : public QWidget {
    Q_OBJECT
public:
    using NoteMatcher = std::function<QList<ActionItemNoteChoice>(const QString& query, const QDateTime& today)>;
    struct Inputs {
        ActionItemCreateModel* model = nullptr;
        QString savesTo;
        std::function<QStringList()> assigneeSuggestions;
        // Reads the vault's notes once and gives the matcher over them.
        std::function<NoteMatcher()> noteCandidates;
        std::function<ActionItemCreateModel::Counts()> lineCounts;
        QTimeZone zone = QTimeZone::systemTimeZone();
    };
    ActionItemCreateOverlay(Inputs inputs, ColorScheme scheme, QWidget* parent = nullptr);

    ActionItemCreateDialogView* dialog() const { return m_dialog; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void follow();
    void place();

    Inputs m_in;
    ColorScheme m_scheme;
    std::optional<int> m_session;
    QPointer<ActionItemCreateDialogView> m_dialog;
};

} // namespace tollvane
