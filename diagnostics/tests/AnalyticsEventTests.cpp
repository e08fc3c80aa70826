#include "diagnostics/AnalyticsEvent.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

using namespace tollvane;
using C = AnalyticsEvent::Case;

TEST(AnalyticsEvent, EveryCaseHasItsNameAndKeys)
{
    const struct {
        AnalyticsEvent event;
        const char* name;
        QMap<QString, QString> properties;
    } cases[] = {
        {AnalyticsEvent::onboardingStepViewed(QStringLiteral("vault")), "onboarding_step_viewed", {{"step", "vault"}}},
        {AnalyticsEvent::onboardingBack(QStringLiteral("mic")), "onboarding_back", {{"step", "mic"}}},
        {AnalyticsEvent::onboardingAbandoned(QStringLiteral("mic")), "onboarding_abandoned", {{"step", "mic"}}},
        {AnalyticsEvent::languageSelected(QStringLiteral("de")), "language_selected", {{"language", "de"}}},
        {AnalyticsEvent::accountSignInStarted(QStringLiteral("google")), "account_sign_in_started",
            {{"method", "google"}}},
        {AnalyticsEvent::accountSignedIn(QStringLiteral("magic_link")), "account_signed_in",
            {{"method", "magic_link"}}},
        {AnalyticsEvent::accountSignInFailed(QStringLiteral("google"), QStringLiteral("network")),
            "account_sign_in_failed", {{"method", "google"}, {"reason", "network"}}},
        {AnalyticsEvent::tosAccepted(QStringLiteral("3")), "tos_accepted", {{"version", "3"}}},
        {AnalyticsEvent::permissionGranted(QStringLiteral("microphone")), "permission_granted",
            {{"permission", "microphone"}}},
        {AnalyticsEvent::permissionDenied(QStringLiteral("accessibility")), "permission_denied",
            {{"permission", "accessibility"}}},
        {AnalyticsEvent::permissionStatusAtLaunch(QStringLiteral("microphone"), true), "permission_status_at_launch",
            {{"permission", "microphone"}, {"granted", "true"}}},
        {AnalyticsEvent::providerSelected(QStringLiteral("claude")), "provider_selected", {{"provider", "claude"}}},
        {AnalyticsEvent::providerConnected(QStringLiteral("ollama")), "provider_connected", {{"provider", "ollama"}}},
        {AnalyticsEvent::providerConnectFailed(QStringLiteral("ollama")), "provider_connect_failed",
            {{"provider", "ollama"}}},
        {AnalyticsEvent::cleanupProviderDowngraded(QStringLiteral("tollvane")), "cleanup_provider_downgraded",
            {{"configured", "tollvane"}}},
        {AnalyticsEvent::vaultChooserCanceled(QStringLiteral("dismissed")), "vault_chooser_canceled",
            {{"outcome", "dismissed"}}},
        {AnalyticsEvent::dictationTranscribed(1520, 42, 7), "dictation_transcribed",
            {{"duration_ms", "1520"}, {"char_count", "42"}, {"word_count", "7"}}},
        {AnalyticsEvent::cleanupCompleted(QStringLiteral("builtin"), 310, false), "cleanup_completed",
            {{"provider", "builtin"}, {"duration_ms", "310"}, {"fell_back", "false"}}},
        {AnalyticsEvent::pasteCompleted(false), "paste_completed", {{"accessibility", "false"}}},
        {AnalyticsEvent::dictationCompleted(true), "dictation_completed", {{"fell_back", "true"}}},
        {AnalyticsEvent::meetingCaptureFailed(QStringLiteral("no_audio")), "meeting_capture_failed",
            {{"reason", "no_audio"}}},
        {AnalyticsEvent::meetingCaptured(true), "meeting_captured", {{"structured", "true"}}},
        {AnalyticsEvent::cleanupProviderChanged(QStringLiteral("openrouter")), "cleanup_provider_changed",
            {{"provider", "openrouter"}}},
        {AnalyticsEvent::appearanceChanged(QStringLiteral("dark")), "appearance_changed", {{"appearance", "dark"}}},
        {AnalyticsEvent::evalCaptureToggled(true), "eval_capture_toggled", {{"enabled", "true"}}},
        {AnalyticsEvent::analyticsOptOutToggled(true), "analytics_opt_out_toggled", {{"opted_out", "true"}}},
        {AnalyticsEvent::settingsSectionViewed(QStringLiteral("privacy")), "settings_section_viewed",
            {{"section", "privacy"}}},
        {AnalyticsEvent::noteOpened(QStringLiteral("palette")), "note_opened", {{"source", "palette"}}},
        {AnalyticsEvent::actionItemToggled(QStringLiteral("home"), false), "action_item_toggled",
            {{"source", "home"}, {"completed", "false"}}},
        {AnalyticsEvent::appError(QStringLiteral("paste"), QStringLiteral("x")), "app_error",
            {{"area", "paste"}, {"code", "x"}}},
        {AnalyticsEvent::appCrashed(QStringLiteral("none")), "app_crashed", {{"last_area", "none"}}},
        {AnalyticsEvent::problemReported(QStringLiteral("A-1")), "problem_reported", {{"incident_id", "A-1"}}},
    };
    QSet<C> seen;
    for (const auto& c : cases) {
        seen.insert(c.event.kind());
        EXPECT_EQ(c.event.name(), QString::fromLatin1(c.name));
        EXPECT_EQ(c.event.properties(), c.properties) << c.name;
        EXPECT_EQ(AnalyticsEvent::propertyKeys(c.event.kind()).size(), c.event.values().size()) << c.name;
    }
    // the cases above are all those with a payload, in declaration order before the plain ones
    EXPECT_EQ(seen.size(), int(C::appTerminated));
}

TEST(AnalyticsEvent, PlainCasesHaveNoProperties)
{
    const std::pair<C, const char*> cases[] = {
        {C::appTerminated, "app_terminated"},
        {C::onboardingStarted, "onboarding_started"},
        {C::onboardingCompleted, "onboarding_completed"},
        {C::vaultFolderChosen, "vault_folder_chosen"},
        {C::dictationStarted, "dictation_started"},
        {C::vaultNoteSaved, "vault_note_saved"},
        {C::meetingCaptureStarted, "meeting_capture_started"},
        {C::meetingCaptureStopped, "meeting_capture_stopped"},
        {C::noteCreated, "note_created"},
        {C::noteEdited, "note_edited"},
        {C::notebookCreated, "notebook_created"},
    };
    for (const auto& [kind, name] : cases) {
        const AnalyticsEvent e = AnalyticsEvent::plain(kind);
        EXPECT_EQ(e.kind(), kind);
        EXPECT_EQ(e.name(), QString::fromLatin1(name));
        EXPECT_TRUE(e.properties().isEmpty()) << name;
    }
    // a case that carries a payload cannot be made without one
    EXPECT_EQ(AnalyticsEvent::plain(C::appError).kind(), C::appTerminated);
}

TEST(AnalyticsEvent, NamesAreSnakeCaseAndUnique)
{
    const QRegularExpression snake(QStringLiteral("^[a-z]+(_[a-z]+)*$"));
    QSet<QString> names;
    for (int i = 0; i < AnalyticsEvent::caseCount; ++i) {
        const QString name = AnalyticsEvent::name(C(i));
        EXPECT_TRUE(snake.match(name).hasMatch()) << name.toStdString();
        names.insert(name);
        for (const QString& key : AnalyticsEvent::propertyKeys(C(i)))
            EXPECT_TRUE(snake.match(key).hasMatch()) << key.toStdString();
    }
    EXPECT_EQ(names.size(), AnalyticsEvent::caseCount);
}
