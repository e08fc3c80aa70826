#pragma once
#include "design/ColorScheme.h"
#include "onboarding/views/OnboardingPages.h"

#include <QWidget>

class QPushButton;
class QScrollArea;

namespace tollvane {

class OnboardingFlow;
class OnboardingPrimaryButton;
class OnboardingProgressDots;

// The whole window while onboarding is not done: a 520 by 620 column centred on the canvas with the progress dots,
// the current step's page in a scroll view, and Back with the primary button. Draws the flow and hands it the
// user's presses; showing the view and the application becoming active again re-read the permissions. Main thread.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    OnboardingView(OnboardingFlow& flow, ColorScheme scheme, OnboardingPageHooks hooks, QWidget* parent = nullptr);

    OnboardingFlow& flow() const { return m_flow; }
    OnboardingPage* page() const { return m_page; }
    OnboardingPrimaryButton* primaryButton() const { return m_primary; }
    QPushButton* backButton() const { return m_back; }
    OnboardingProgressDots* dots() const { return m_dots; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void sync();

    OnboardingFlow& m_flow;
    ColorScheme m_scheme;
    OnboardingPageHooks m_hooks;
    OnboardingProgressDots* m_dots = nullptr;
    QScrollArea* m_scroll = nullptr;
    OnboardingPage* m_page = nullptr;
    std::optional<OnboardingStep> m_pageStep;
    QPushButton* m_back = nullptr;
    OnboardingPrimaryButton* m_primary = nullptr;
};

} // namespace tollvane
