#pragma once
#include "design/ColorScheme.h"

#include <QWidget>

namespace tollvane {

// A page with nothing to list yet: a heading, a line of explanation and one action button, centred (no vault
// connected, a vault without notes). Main thread.
class EmptyStatePage : public QWidget {
    Q_OBJECT
public:
    EmptyStatePage(ColorScheme scheme, const QString& title, const QString& message, const QString& action,
        QWidget* parent = nullptr);
    // No vault connected: its action opens settings.
    static EmptyStatePage* noVault(ColorScheme scheme, QWidget* parent);
    // A vault without notes: its action starts a dictation.
    static EmptyStatePage* emptyVault(ColorScheme scheme, QWidget* parent);

signals:
    void actionClicked();
};

} // namespace tollvane
