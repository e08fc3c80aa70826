#pragma once
#include <QString>
#include <QWidget>
#include <optional>

class QTimer;

namespace tollvane {

enum class ToastStyle { success, info, warning };

struct ToastMessage {
    ToastStyle style;
    QString text; // shown as given: callers localize
    bool operator==(const ToastMessage&) const = default;
};

// The card: stripe, status glyph and text on paper, with an ink border and a hard shadow 4 down and right.
class ToastView : public QWidget {
    Q_OBJECT
public:
    explicit ToastView(QWidget* parent = nullptr);
    void setMessage(const ToastMessage& message);
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override;

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    QRect textRect(int width) const;
    ToastMessage m_message {ToastStyle::info, {}};
};

// One toast slot over a host screen, at its top centre. A new message replaces the one shown; an equal one
// keeps the running wait. The toast clears itself after the wait or on a tap. Main thread only.
class ToastHost : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultDurationMs = 3500;
    explicit ToastHost(QWidget* host, int durationMs = defaultDurationMs);

    void setMessage(const std::optional<ToastMessage>& message);
    const std::optional<ToastMessage>& message() const { return m_message; }
    ToastView* view() const { return m_view; }

signals:
    void messageChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    QWidget* m_host;
    ToastView* m_view;
    QTimer* m_timer;
    std::optional<ToastMessage> m_message;
};

} // namespace tollvane
