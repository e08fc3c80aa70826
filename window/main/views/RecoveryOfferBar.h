#pragma once
#include <QWidget>

class QLabel;

namespace tollvane {

class NoteDraftSession;

// The bar above the page that offers the draft the last run could not write: its note's title, Restore and
// Discard. It settles the offer with the draft session and hides; the window opens a restored note. Main thread.
class RecoveryOfferBar : public QWidget {
    Q_OBJECT
public:
    explicit RecoveryOfferBar(NoteDraftSession& session, QWidget* parent = nullptr);
    // Shows the offer when the last run kept a draft it could not write.
    void offerKept();
    void offer(const QString& noteTitle);
    QString text() const;
    // The kept draft comes back as its note's draft (restored names the note to open), or is thrown away.
    void restore();
    void discard();

signals:
    void restored(const QString& notePath);

private:
    NoteDraftSession& m_session;
    QLabel* m_text = nullptr;
};

} // namespace tollvane
