#pragma once
#include <QLabel>
#include <QStringList>

namespace tollvane {

// The window's strip of short notices above the page (a share that failed, an export that went nowhere): the
// last three, each gone after a refusal notice's lifetime. Main thread.
class WindowNoticeLabel : public QLabel {
    Q_OBJECT
public:
    explicit WindowNoticeLabel(QWidget* parent = nullptr);
    void post(const QString& text);

private:
    void redraw();
    QStringList m_notices;
};

} // namespace tollvane
