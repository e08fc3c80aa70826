#pragma once
#include "app/DictationWays.h"
#include "design/ColorScheme.h"
#include "onboarding/PermissionFacts.h"
#include "onboarding/views/OnboardingView.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QWidget;

namespace tollvane {

class AccountService;
class OnboardingFlow;
class OnboardingView;

// The first run in the main window: the account service (none to sign in against in this build), the flow and its
// view while onboarding is not done, what this session gives dictation for the permissions step, and the terms
// retry at launch. Main thread only.
class OnboardingShell : public QObject {
    Q_OBJECT
public:
    explicit OnboardingShell(QObject* parent = nullptr);
    ~OnboardingShell() override;

    AccountService& accounts() const { return *m_accounts; }
    // The flow's content for the window in `scheme`: the flow is made once and lives on when the appearance changes
    // and a new view takes the old one's place. Its finishing is finished().
    QWidget* makeView(ColorScheme scheme, QWidget* parent);
    OnboardingView* view() const { return m_view; }
    // The launch task after the account session is restored: a terms acceptance still pending is sent again.
    void retryPendingTerms();

    // Where the shortcuts and hold-to-talk of this session come from; set once the launch has made them.
    static void setDictationWays(std::function<DictationWays::Facts()> facts);
    // The permissions step's facts: the audio server asked off the main thread, the keys read here.
    static void readPermissions(QObject* receiver, std::function<void(PermissionFacts)> done);
    static PermissionFacts keysFacts(const DictationWays::Facts& ways);
    // The hold key and the bound shortcut, as the first run names them.
    static TalkWays talkWays(const DictationWays::Facts& ways);
    // How to bind the commands on this desktop (`ways` names it), on every desktop where it is unknown.
    static QStringList bindHelpLines(const DictationWays::Facts& ways = {});

    // The shell's part of finishing, after the window shows the library: the dictation bar is installed, and call
    // detection starts when a detection switch is on.
    static void handOver();
    // Starts the call monitor; none exists in this build yet, so nothing starts until one is set.
    static void setStartCallDetection(std::function<void()> start);

signals:
    void finished();

private:
    std::unique_ptr<AccountService> m_accounts;
    OnboardingFlow* m_flow = nullptr;
    OnboardingPageHooks m_hooks;
    QPointer<OnboardingView> m_view;
};

} // namespace tollvane
