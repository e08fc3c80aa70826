#pragma once
#include "design/ColorScheme.h"
#include "tasks/views/ActionItemReviewCard.h"

#include <QPointer>
#include <QWidget>

namespace tollvane {

// The layer over the whole window while a review runs: a dimmed backdrop that ends the review on a click, and the
// card of the current item, made afresh for each item. Mark done, Change date and Dismiss hand the task to the
// window's task operations and move on at once; the writes run on the vault's one write queue, each reading the
// note afresh, so acting on two items of one note keeps both changes. Main thread.
class ActionItemReviewOverlay : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        ActionItemReviewModel* model = nullptr;
        // The detail line of the task's note (folder, when made), none when the note is gone or has none.
        std::function<std::optional<QString>(const SourcedTask& task)> sourceDetail;
        std::function<void(const SourcedTask& task)> onMarkDone;
        std::function<void(const SourcedTask& task, std::function<QString(const QString& line)> transform)> onRewrite;
        std::function<ActionItemReviewCard::Quotes(const QString& path, const QString& rawLine)> loadQuotes;
        QTimeZone zone = QTimeZone::systemTimeZone();
    };
    ActionItemReviewOverlay(Inputs inputs, ColorScheme scheme, QWidget* parent = nullptr);

    ActionItemReviewCard* card() const { return m_card; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    void place();

    Inputs m_in;
    ColorScheme m_scheme;
    std::optional<std::pair<QString, int>> m_shown; // the task id and position on screen
    QPointer<ActionItemReviewCard> m_card;
    QPointer<QWidget> m_returnFocus; // had the keyboard when the review opened
};

} // namespace tollvane
