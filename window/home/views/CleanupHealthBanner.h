#pragma once
#include "design/ColorScheme.h"

#include <QWidget>

class QLabel;

namespace tollvane {

class BrandButton;
class CleanupHealthModel;

// The Home page's banner while tidying up is degraded, switched off or cannot run: the health model's message and,
// where the user can do something about it, one action: "Retry" probes the provider again (one probe at a time,
// "Retrying…" with a spinner meanwhile), "Open Settings" asks the window for its settings. With the health ok there
// is no banner and it takes no room. Follows the model's changes. Main thread.
class CleanupHealthBanner : public QWidget {
    Q_OBJECT
public:
    explicit CleanupHealthBanner(CleanupHealthModel& model, ColorScheme scheme, QWidget* parent = nullptr);

    QLabel* messageLabel() const { return m_message; }
    BrandButton* actionButton() const { return m_action; }

signals:
    void openSettingsRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void sync();
    // A message that takes two lines breaks near its middle: wrapped where the room ran out, its last word stood
    // alone on the second line.
    void balanceMessage();
    bool alert() const;

    CleanupHealthModel& m_model;
    ColorScheme m_scheme;
    QLabel* m_icon = nullptr;
    QLabel* m_message = nullptr;
    BrandButton* m_action = nullptr;
};

} // namespace tollvane
