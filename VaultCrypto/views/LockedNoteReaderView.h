#pragma once
#include "design/ColorScheme.h"

#include <QWidget>

class QPushButton;

namespace tollvane {

// In place of a sealed note's text while the vault is locked: the title, a line saying so, and a button that
// asks the application to look at the lock state again (which brings up the unlock view). Main thread.
class LockedNoteReaderView : public QWidget {
    Q_OBJECT
public:
    LockedNoteReaderView(const QString& title, ColorScheme scheme, QWidget* parent = nullptr);
    QPushButton* unlockButton() const { return m_button; }

private:
    QPushButton* m_button;
};

} // namespace tollvane
