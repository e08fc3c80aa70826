#pragma once
#include <QWidget>

namespace tollvane {

// A page with nothing to list yet: a heading, a line of explanation and one action button, centred (no vault
// connected, a vault without notes). Main thread.
class EmptyStatePage : public QWidget {
    Q_OBJECT
public:
    EmptyStatePage(const QString& title, const QString& message, const QString& action, QWidget* parent = nullptr);

signals:
    void actionClicked();
};

} // namespace tollvane
