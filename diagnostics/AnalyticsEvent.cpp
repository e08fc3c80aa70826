#include "diagnostics/AnalyticsEvent.h"

#include <array>
#include <initializer_list>

namespace tollvane {

namespace {

struct CaseInfo {
    AnalyticsEvent::Case kind;
    const char* name;
    std::initializer_list<const char*> keys;
};

using C = AnalyticsEvent::Case;

const std::array<CaseInfo, AnalyticsEvent::caseCount>& table()
{
    static const std::array<CaseInfo, AnalyticsEvent::caseCount> cases {{
        {C::onboardingStepViewed, "onboarding_step_viewed", {"step"}},
        {C::onboardingBack, "onboarding_back", {"step"}},
        {C::onboardingAbandoned, "onboarding_abandoned", {"step"}},
        {C::languageSelected, "language_selected", {"language"}},
        {C::accountSignInStarted, "account_sign_in_started", {"method"}},
        {C::accountSignedIn, "account_signed_in", {"method"}},
        {C::accountSignInFailed, "account_sign_in_failed", {"method", "reason"}},
        {C::tosAccepted, "tos_accepted", {"version"}},
        {C::permissionGranted, "permission_granted", {"permission"}},
        {C::permissionDenied, "permission_denied", {"permission"}},
        {C::permissionStatusAtLaunch, "permission_status_at_launch", {"permission", "granted"}},
        {C::providerSelected, "provider_selected", {"provider"}},
        {C::providerConnected, "provider_connected", {"provider"}},
        {C::providerConnectFailed, "provider_connect_failed", {"provider"}},
        {C::cleanupProviderDowngraded, "cleanup_provider_downgraded", {"configured"}},
        {C::vaultChooserCanceled, "vault_chooser_canceled", {"outcome"}},
        {C::dictationTranscribed, "dictation_transcribed", {"duration_ms", "char_count", "word_count"}},
        {C::cleanupCompleted, "cleanup_completed", {"provider", "duration_ms", "fell_back"}},
        {C::pasteCompleted, "paste_completed", {"accessibility"}},
        {C::dictationCompleted, "dictation_completed", {"fell_back"}},
        {C::meetingCaptureFailed, "meeting_capture_failed", {"reason"}},
        {C::meetingCaptured, "meeting_captured", {"structured"}},
        {C::cleanupProviderChanged, "cleanup_provider_changed", {"provider"}},
        {C::appearanceChanged, "appearance_changed", {"appearance"}},
        {C::evalCaptureToggled, "eval_capture_toggled", {"enabled"}},
        {C::analyticsOptOutToggled, "analytics_opt_out_toggled", {"opted_out"}},
        {C::settingsSectionViewed, "settings_section_viewed", {"section"}},
        {C::noteOpened, "note_opened", {"source"}},
        {C::actionItemToggled, "action_item_toggled", {"source", "completed"}},
        {C::appError, "app_error", {"area", "code"}},
        {C::appCrashed, "app_crashed", {"last_area"}},
        {C::problemReported, "problem_reported", {"incident_id"}},
        {C::appTerminated, "app_terminated", {}},
        {C::onboardingStarted, "onboarding_started", {}},
        {C::onboardingCompleted, "onboarding_completed", {}},
        {C::vaultFolderChosen, "vault_folder_chosen", {}},
        {C::dictationStarted, "dictation_started", {}},
        {C::vaultNoteSaved, "vault_note_saved", {}},
        {C::meetingCaptureStarted, "meeting_capture_started", {}},
        {C::meetingCaptureStopped, "meeting_capture_stopped", {}},
        {C::noteCreated, "note_created", {}},
        {C::noteEdited, "note_edited", {}},
        {C::notebookCreated, "notebook_created", {}},
    }};
    return cases;
}

const CaseInfo& info(C c)
{
    return table()[std::size_t(c)];
}

} // namespace

AnalyticsEvent AnalyticsEvent::plain(Case c)
{
    if (info(c).keys.size() != 0)
        return AnalyticsEvent(Case::appTerminated, {});
    return AnalyticsEvent(c, {});
}

QString AnalyticsEvent::name(Case c)
{
    return QString::fromLatin1(info(c).name);
}

QStringList AnalyticsEvent::propertyKeys(Case c)
{
    QStringList keys;
    for (const char* k : info(c).keys)
        keys.append(QString::fromLatin1(k));
    return keys;
}

QString AnalyticsEvent::name() const
{
    return name(m_case);
}

QMap<QString, QString> AnalyticsEvent::properties() const
{
    QMap<QString, QString> out;
    qsizetype i = 0;
    for (const char* k : info(m_case).keys)
        out.insert(QString::fromLatin1(k), m_values.value(i++));
    return out;
}

} // namespace tollvane
