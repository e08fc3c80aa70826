#pragma once
#include "design/ColorScheme.h"

#include <QWidget>

class QLabel;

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
    // A vault whose folder is gone: where it was, and its action opens the settings where another is chosen.
    static EmptyStatePage* vaultGone(ColorScheme scheme, QWidget* parent);
    // The gone vault's message for the folder it was in.
    static QString vaultGoneMessage(const QString& root);
    void setMessage(const QString& message);

signals:
    void actionClicked();

private:
    QLabel* m_message = nullptr;
};

} // namespace tollvane
