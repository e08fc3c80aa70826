#pragma once
#include "design/ColorScheme.h"
#include "onboarding/OnboardingStep.h"

#include <QPixmap>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

namespace tollvane {

class OnboardingFlow;

// What the pages ask of the desktop: the folder chooser, the default browser and the application's mascot.
struct OnboardingPageHooks {
    // The chosen folder's path; nothing when the chooser was dismissed. It opens in `startIn`.
    std::function<std::optional<QString>(QWidget* parent, const QString& startIn)> chooseFolder;
    std::function<void(const QUrl&)> openURL;
    QPixmap mascot;
};

// One step's page. It draws the flow's state and sends the user's actions to the flow; sync() draws a changed state
// without rebuilding what the user is typing in.
class OnboardingPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void sync() { }

    static OnboardingPage* make(
        OnboardingStep step, OnboardingFlow& flow, ColorScheme scheme, const OnboardingPageHooks& hooks);
};

} // namespace tollvane
