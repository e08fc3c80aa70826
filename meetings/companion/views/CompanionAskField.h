#pragma once
#include "meetings/companion/views/CompanionFooterPlan.h"

#include <QString>
#include <QWidget>

class QLineEdit;
class QPushButton;
class QLabel;

namespace tollvane {

// The footer's question field: a capsule with the typed question and, at its end, the send button while something
// is typed or the "What did I miss?" pill while it is empty (the footer plan decides). Holds no meeting state: it
// reports a send (the text as typed, surrounding spaces included, never when blank) and the recap.
class CompanionAskField : public QWidget {
    Q_OBJECT
public:
    // Colours are the companion palette's colour texts.
    struct Style {
        QString canvasField, fieldBorder, ink, soft, faint, hover, live, rec, plate, plateMe;
        double height = 36;
        double iconButton = 28;
        static Style forScheme(bool dark);
    };
    explicit CompanionAskField(QWidget* parent = nullptr);
    void setStyle(const Style& style);
    void setPlan(const CompanionFooterPlan& plan);
    QString text() const;
    void setText(const QString& text);
    bool isEmpty() const;
    QLineEdit* lineEdit() const { return m_edit; }
    bool showsSendButton() const;

signals:
    void textEdited(const QString& text);
    void send(const QString& text);
    void whatDidIMiss();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runSend();
    void restyle();

    Style m_style;
    CompanionFooterPlan m_plan;
    QLineEdit* m_edit = nullptr;
    QPushButton* m_send = nullptr;
    QPushButton* m_recap = nullptr;
};

// The one-line reminder above the footer row, with its "Learn more" link.
class CompanionConsentLine : public QWidget {
    Q_OBJECT
public:
    explicit CompanionConsentLine(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;
    void setFaint(const QString& colorText);

signals:
    void learnMore();

private:
    QLabel* m_text = nullptr;
    QPushButton* m_link = nullptr;
};

} // namespace tollvane
