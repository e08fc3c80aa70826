#pragma once
#include "design/ColorScheme.h"
#include "tasks/ActionItemReview.h"
#include "tasks/views/TaskCardPieces.h"

#include <QCalendarWidget>
#include <QDateTime>
#include <QPointer>
#include <QTimeZone>
#include <QWidget>
#include <functional>

class QLabel;
class QVBoxLayout;

namespace tollvane {

// The card of one item under review: "Review" with the position and a close button, the item's text, the note it
// comes from, the transcript quotes it was written from (read off the main thread once the card shows), when it was
// due, and Dismiss, Change date and Mark done. It writes nothing: each press calls its callback once, at once.
// Escape closes. Drawn by its host, which lays the shadow under it. Main thread.
class ActionItemReviewCard : public QWidget {
    Q_OBJECT
public:
    using Quotes = std::optional<QList<ActionItemReview::Quote>>;
    struct Inputs {
        SourcedTask task;
        QString counter; // "2 of 5"
        std::optional<QString> sourceDetail;
        QTimeZone zone = QTimeZone::systemTimeZone();
        std::function<void()> onClose;
        std::function<void()> onMarkDone;
        std::function<void(const QString& day)> onChangeDate;
        std::function<void()> onDismiss;
        // Reads the note at `path` and gives the quotes behind `rawLine`; runs off the main thread.
        std::function<Quotes(const QString& path, const QString& rawLine)> loadQuotes;
    };
    ActionItemReviewCard(Inputs inputs, ColorScheme scheme, QWidget* parent = nullptr);
    ~ActionItemReviewCard() override;

    const Quotes& quotes() const { return m_quotes; }
    QAbstractButton* markDoneButton() const;
    QAbstractButton* dismissButton() const;
    QAbstractButton* changeDateButton() const;
    QAbstractButton* closeButton() const;
    TaskPopover* dateMenu() const { return m_menu; }
    QCalendarWidget* calendar() const { return m_calendar; }

signals:
    void quotesLoaded();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showQuotes();
    void toggleDateMenu();
    void fillDateMenu();
    QVBoxLayout* section(ActionItemReviewCopy::Entry label);

    Inputs m_in;
    ColorScheme m_scheme;
    QDateTime m_now;
    QDateTime m_picked;
    Quotes m_quotes;
    bool m_loading = false;
    bool m_pickingDate = false;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_context = nullptr;
    int m_contextAt = 0;
    TaskCardButton* m_close = nullptr;
    TaskCardButton* m_dismiss = nullptr;
    TaskCardButton* m_changeDate = nullptr;
    TaskCardButton* m_markDone = nullptr;
    QPointer<TaskPopover> m_menu;
    QPointer<QCalendarWidget> m_calendar;
};

} // namespace tollvane
