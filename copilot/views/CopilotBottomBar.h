#pragma once
#include "copilot/agent/CopilotContext.h"
#include "design/ColorScheme.h"

#include <QWidget>
#include <functional>
#include <optional>

class QPushButton;

namespace tollvane {

class CopilotPanelController;

// The thin strip under the window's content whose one button, at its trailing end, opens the copilot panel with
// the page the user is looking at (read at the click). The button is highlighted while the panel shows.
class CopilotBottomBar : public QWidget {
    Q_OBJECT
public:
    CopilotBottomBar(CopilotPanelController& controller, std::function<std::optional<CopilotPageContext>()> pageContext,
        ColorScheme scheme, QWidget* parent = nullptr);

    QPushButton* launcher() const { return m_launcher; }
    bool isHighlighted() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();

    CopilotPanelController& m_controller;
    std::function<std::optional<CopilotPageContext>()> m_pageContext;
    ColorScheme m_scheme;
    QPushButton* m_launcher = nullptr;
};

} // namespace tollvane
