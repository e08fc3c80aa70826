#pragma once
#include <QMap>
#include <QString>
#include <QStringList>

namespace tollvane {

// An event the application may send to product analytics: a fixed snake_case name and flat text properties.
// Properties are identifiers, counts, durations and flags; never note text, transcripts, paths, messages or
// anything that names the user. Each case always sends all of its keys.
class AnalyticsEvent {
public:
    // In declaration order: the cases with a payload, then those without.
    enum class Case {
        onboardingStepViewed,
        onboardingBack,
        onboardingAbandoned,
        languageSelected,
        accountSignInStarted,
        accountSignedIn,
        accountSignInFailed,
        tosAccepted,
        permissionGranted,
        permissionDenied,
        permissionStatusAtLaunch,
        providerSelected,
        providerConnected,
        providerConnectFailed,
        cleanupProviderDowngraded,
        vaultChooserCanceled,
        dictationTranscribed,
        cleanupCompleted,
        pasteCompleted,
        dictationCompleted,
        meetingCaptureFailed,
        meetingCaptured,
        cleanupProviderChanged,
        appearanceChanged,
        evalCaptureToggled,
        analyticsOptOutToggled,
        settingsSectionViewed,
        noteOpened,
        actionItemToggled,
        appError,
        appCrashed,
        problemReported,
        appTerminated,
        onboardingStarted,
        onboardingCompleted,
        vaultFolderChosen,
        dictationStarted,
        vaultNoteSaved,
        meetingCaptureStarted,
        meetingCaptureStopped,
        noteCreated,
        noteEdited,
        notebookCreated,
    };
    static constexpr int caseCount = int(Case::notebookCreated) + 1;

    static AnalyticsEvent onboardingStepViewed(const QString& step) { return {Case::onboardingStepViewed, {step}}; }
    static AnalyticsEvent onboardingBack(const QString& step) { return {Case::onboardingBack, {step}}; }
    static AnalyticsEvent onboardingAbandoned(const QString& step) { return {Case::onboardingAbandoned, {step}}; }
    static AnalyticsEvent languageSelected(const QString& language) { return {Case::languageSelected, {language}}; }
    static AnalyticsEvent accountSignInStarted(const QString& method) { return {Case::accountSignInStarted, {method}}; }
    static AnalyticsEvent accountSignedIn(const QString& method) { return {Case::accountSignedIn, {method}}; }
    static AnalyticsEvent accountSignInFailed(const QString& method, const QString& reason)
    {
        return {Case::accountSignInFailed, {method, reason}};
    }
    static AnalyticsEvent tosAccepted(const QString& version) { return {Case::tosAccepted, {version}}; }
    static AnalyticsEvent permissionGranted(const QString& permission)
    {
        return {Case::permissionGranted, {permission}};
    }
    static AnalyticsEvent permissionDenied(const QString& permission) { return {Case::permissionDenied, {permission}}; }
    static AnalyticsEvent permissionStatusAtLaunch(const QString& permission, bool granted)
    {
        return {Case::permissionStatusAtLaunch, {permission, text(granted)}};
    }
    static AnalyticsEvent providerSelected(const QString& provider) { return {Case::providerSelected, {provider}}; }
    static AnalyticsEvent providerConnected(const QString& provider) { return {Case::providerConnected, {provider}}; }
    static AnalyticsEvent providerConnectFailed(const QString& provider)
    {
        return {Case::providerConnectFailed, {provider}};
    }
    static AnalyticsEvent cleanupProviderDowngraded(const QString& configured)
    {
        return {Case::cleanupProviderDowngraded, {configured}};
    }
    static AnalyticsEvent vaultChooserCanceled(const QString& outcome)
    {
        return {Case::vaultChooserCanceled, {outcome}};
    }
    static AnalyticsEvent dictationTranscribed(qint64 durationMs, qint64 charCount, qint64 wordCount)
    {
        return {Case::dictationTranscribed, {text(durationMs), text(charCount), text(wordCount)}};
    }
    static AnalyticsEvent cleanupCompleted(const QString& provider, qint64 durationMs, bool fellBack)
    {
        return {Case::cleanupCompleted, {provider, text(durationMs), text(fellBack)}};
    }
    static AnalyticsEvent pasteCompleted(bool accessibility) { return {Case::pasteCompleted, {text(accessibility)}}; }
    static AnalyticsEvent dictationCompleted(bool fellBack) { return {Case::dictationCompleted, {text(fellBack)}}; }
    static AnalyticsEvent meetingCaptureFailed(const QString& reason) { return {Case::meetingCaptureFailed, {reason}}; }
    static AnalyticsEvent meetingCaptured(bool structured) { return {Case::meetingCaptured, {text(structured)}}; }
    static AnalyticsEvent cleanupProviderChanged(const QString& provider)
    {
        return {Case::cleanupProviderChanged, {provider}};
    }
    static AnalyticsEvent appearanceChanged(const QString& appearance)
    {
        return {Case::appearanceChanged, {appearance}};
    }
    static AnalyticsEvent evalCaptureToggled(bool enabled) { return {Case::evalCaptureToggled, {text(enabled)}}; }
    static AnalyticsEvent analyticsOptOutToggled(bool optedOut)
    {
        return {Case::analyticsOptOutToggled, {text(optedOut)}};
    }
    static AnalyticsEvent settingsSectionViewed(const QString& section)
    {
        return {Case::settingsSectionViewed, {section}};
    }
    static AnalyticsEvent noteOpened(const QString& source) { return {Case::noteOpened, {source}}; }
    static AnalyticsEvent actionItemToggled(const QString& source, bool completed)
    {
        return {Case::actionItemToggled, {source, text(completed)}};
    }
    static AnalyticsEvent appError(const QString& area, const QString& code) { return {Case::appError, {area, code}}; }
    static AnalyticsEvent appCrashed(const QString& lastArea) { return {Case::appCrashed, {lastArea}}; }
    static AnalyticsEvent problemReported(const QString& incidentId) { return {Case::problemReported, {incidentId}}; }
    // The cases without a payload (appTerminated to notebookCreated); any other case gives appTerminated.
    static AnalyticsEvent plain(Case c);

    Case kind() const { return m_case; }
    // The payload, in the order of the property keys.
    const QStringList& values() const { return m_values; }
    QString name() const;
    QMap<QString, QString> properties() const;
    // The property keys of a case, in payload order.
    static QStringList propertyKeys(Case c);
    static QString name(Case c);

    bool operator==(const AnalyticsEvent&) const = default;

private:
    AnalyticsEvent(Case c, QStringList values)
        : m_case(c)
        , m_values(std::move(values))
    {
    }
    static QString text(qint64 n) { return QString::number(n); }
    static QString text(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

    Case m_case;
    QStringList m_values;
};

} // namespace tollvane
