#pragma once
#include "tasks/ActionItemCreateModel.h"
#include "tasks/SourcedTask.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimeZone>
#include <optional>

namespace tollvane {

// The review of the user's own tasks that are overdue or due today, and the two rewrites it makes of a task line:
// a new due day, and the cancelled box with its stamp. Pure; any thread.
struct ActionItemReview {
    // A transcript turn an item was written from, as the review card quotes it.
    struct Quote {
        enum class Speaker { me, them };
        Speaker speaker = Speaker::me;
        QString text; // at most 280 characters
        bool operator==(const Quote&) const = default;
    };

    // The user's own open tasks not ticked in this window: overdue first, then due today, as the due buckets order them.
    static QList<SourcedTask> queue(const QList<SourcedTask>& tasks, const QSet<QString>& completedIDs,
        const QDateTime& now, const QTimeZone& zone);
    static QString redatedLine(const QString& line, const QString& day);
    static QString cancelledLine(const QString& line, const QString& day);
    // "Today", else the short date, with how many days ago when it has passed.
    static QString dueLine(const QDateTime& due, const QDateTime& now, const QTimeZone& zone, const QLocale& locale);
};

struct ActionItemReviewCopy {
    enum class Entry {
        title, counter, close, from, context, due, saidByMe, saidByThem, dayAgo, daysAgo, markDone, changeDate, dismiss
    };
    static QString text(Entry entry);
    static QString daysAgo(int days);
};

struct ActionItemReviewSession {
    QList<SourcedTask> queue; // never empty
    int position = 0;
    bool operator==(const ActionItemReviewSession&) const = default;
};

// One window's review: the session on screen, none while idle. Main thread only.
class ActionItemReviewModel : public QObject {
    Q_OBJECT
public:
    explicit ActionItemReviewModel(QObject* parent = nullptr);
    TaskOverlayPresence& presence() { return *m_presence; }
    const std::optional<ActionItemReviewSession>& session() const { return m_session; }
    // Starts, replaces or (with none) ends the review.
    void setSession(const std::optional<ActionItemReviewSession>& session);
    // The next item, or the end of the review after the last.
    void next();

signals:
    void sessionChanged();

private:
    TaskOverlayPresence* m_presence;
    std::optional<ActionItemReviewSession> m_session;
};

} // namespace tollvane
