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

// The whole window while onboarding is not done: a column 520 wide centred on the canvas with the progress dots,
// the current step's page in a scroll view, and Back with the primary button. The column is 620 high, or as high as
// its page needs where the desktop's font wraps a page onto more lines than that holds (the window is sized to it);
// the scroll view scrolls only in a window too short for the column. Draws the flow and hands it the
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
    static constexpr int columnWidth = 520;
    static constexpr int baseColumnHeight = 620;
    // The column's height for the page shown: at least the base height.
    int columnHeight() const { return m_columnHeight; }

signals:
    void columnHeightChanged(int height);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void sync();
    void fitColumn();

    OnboardingFlow& m_flow;
    ColorScheme m_scheme;
    OnboardingPageHooks m_hooks;
    QWidget* m_frame = nullptr;
    QLayout* m_controls = nullptr;
    int m_columnHeight = baseColumnHeight;
    OnboardingProgressDots* m_dots = nullptr;
    QScrollArea* m_scroll = nullptr;
    OnboardingPage* m_page = nullptr;
    std::optional<OnboardingStep> m_pageStep;
    QPushButton* m_back = nullptr;
    OnboardingPrimaryButton* m_primary = nullptr;
};

} // namespace tollvane
