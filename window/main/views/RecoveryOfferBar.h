#pragma once
#include <QWidget>

class QLabel;

namespace tollvane {

// The bar above the page that offers the draft the last run could not write: its note's title, Restore and
// Discard. The window acts on the buttons and hides the bar once the offer is settled. Main thread.
class RecoveryOfferBar : public QWidget {
    Q_OBJECT
public:
    explicit RecoveryOfferBar(QWidget* parent = nullptr);
    void offer(const QString& noteTitle);
    QString text() const;

signals:
    void restoreRequested();
    void discardRequested();

private:
    QLabel* m_text = nullptr;
};

} // namespace tollvane
