#pragma once
#include "foundation/Result.h"
#include "services/PrefsTypes.h"

#include <QString>
#include <QStringList>
#include <optional>

class QDateTime;

namespace tollvane {

class UserDefaults;

// Every preference key, spelled once.
struct PrefsKey {
    // Accessors with rules
    static constexpr const char* cleanupProvider = "cleanupProvider";
    static constexpr const char* useClaude = "useClaude";
    static constexpr const char* hudCollapsed = "hudCollapsed";
    static constexpr const char* hudSurfaceMode = "hudSurfaceMode";
    static constexpr const char* detectSlackHuddles = "detectSlackHuddles";
    static constexpr const char* detectTeams = "detectTeams";
    static constexpr const char* detectZoom = "detectZoom";
    static constexpr const char* detectGoogleMeet = "detectGoogleMeet";
    static constexpr const char* detectDiscord = "detectDiscord";
    static constexpr const char* notesSortMode = "notesSortMode";
    static constexpr const char* actionItemsDisplayOptions = "actionItemsDisplayOptions";
    static constexpr const char* biasTranscription = "biasTranscription";
    static constexpr const char* cleanupIntensity = "cleanupIntensity";
    static constexpr const char* appToneProfiles = "appToneProfiles";
    static constexpr const char* saveToVault = "saveToVault";
    static constexpr const char* groupByTopic = "groupByTopic";
    static constexpr const char* noteExportDirectory = "noteExportDirectory";
    static constexpr const char* lastAcknowledgedRecoveryTimestamp = "lastAcknowledgedRecoveryTimestamp";
    static constexpr const char* vaultRelockPolicy = "vaultRelockPolicy";
    static constexpr const char* cloudCleanupPreviousProvider = "cloudCleanupPreviousProvider";
    static constexpr const char* tosAcceptedAtPending = "tosAcceptedAtPending";
    static constexpr const char* hudDockEdge = "hudDockEdge";
    static constexpr const char* hudTabPlate = "hudTabPlate";
    static constexpr const char* defaultMeetingTemplateID = "defaultMeetingTemplateID";
    // Strings where blank counts as unset
    static constexpr const char* vaultFolderPath = "vaultFolderPath";
    static constexpr const char* ollamaModel = "ollamaModel";
    static constexpr const char* ollamaBaseURL = "ollamaBaseURL";
    static constexpr const char* openRouterModel = "openRouterModel";
    static constexpr const char* claudePath = "claudePath";
    static constexpr const char* nodeBinDir = "nodeBinDir";
    static constexpr const char* instruction = "instruction";
    static constexpr const char* appLanguage = "appLanguage";
    static constexpr const char* dictationLanguage = "dictationLanguage";
    static constexpr const char* tollvaneAPIBaseURL = "tollvaneAPIBaseURL";
    static constexpr const char* ingestRootPath = "ingestRootPath";
    static constexpr const char* meetingModel = "meetingModel";
    static constexpr const char* meetingHookPath = "meetingHookPath";
    static constexpr const char* tosAcceptedVersionPending = "tosAcceptedVersionPending";
    // Plain values
    static constexpr const char* hasOnboarded = "hasOnboarded";
    static constexpr const char* appearance = "appearance";
    static constexpr const char* model = "model";
    static constexpr const char* firstRunNoteWritten = "firstRunNoteWritten";
    static constexpr const char* vaultTaxonomyMigrated = "vaultTaxonomyMigrated";
    static constexpr const char* calendarConnectionEnabled = "calendarConnectionEnabled";
    static constexpr const char* calendarReminderLeadMinutes = "calendarReminderLeadMinutes";
    // The user's iCalendar sources: a list of .ics paths and subscribed https or webcal URLs
    static constexpr const char* calendarSources = "calendarSources";
    static constexpr const char* localOnlyAI = "localOnlyAI";
    static constexpr const char* analyticsOptOut = "analyticsOptOut";
    static constexpr const char* tracingEnabled = "tracingEnabled";
    static constexpr const char* tracingAudioEnabled = "tracingAudioEnabled";
    static constexpr const char* evalCaptureEnabled = "evalCaptureEnabled";
    static constexpr const char* evalCaptureDevUnlocked = "evalCaptureDevUnlocked";
    static constexpr const char* cameraActivityDetectionEnabled = "cameraActivityDetectionEnabled";
    static constexpr const char* dictateHoldToTalk = "dictateHoldToTalk";
    static constexpr const char* customTerms = "customTerms";
    static constexpr const char* wordsDictatedTotal = "wordsDictatedTotal";
    static constexpr const char* graphFilterDefaultsReset = "graphFilterDefaultsReset";
    static constexpr const char* graphShowTags = "graphShowTags";
    static constexpr const char* graphShowNotebooks = "graphShowNotebooks";
    static constexpr const char* graphShowPeople = "graphShowPeople";
    static constexpr const char* hasSeenMeetingConsentNotice = "hasSeenMeetingConsentNotice";
    static constexpr const char* meetingHookEnabled = "meetingHookEnabled";
    static constexpr const char* wikiFeedBackfillAutoRanOnce = "wikiFeedBackfillAutoRanOnce";
    static constexpr const char* wikiFeedBackfillCursor = "wikiFeedBackfillCursor";
    static constexpr const char* suppressDeleteConfirm = "suppressDeleteConfirm";
    // Written by the shell's settings action, read by the notes browser
    static constexpr const char* settingsInWindowRequestedAt = "settingsInWindowRequestedAt";
    // Prefix of the stored floating-panel origins ("panelOrigin." + panel identifier)
    static constexpr const char* panelOriginPrefix = "panelOrigin.";
};

// The typed front door to the user's settings over the standard user defaults. Nothing is cached: every read
// goes to the store, so a write from anywhere is seen by the next read. Reads and writes may come from any
// thread; the store is thread-safe and Prefs adds no state of its own.
struct Prefs {
    static UserDefaults& d();

    // --- Accessors with their own rules
    // The stored provider id when non-empty (untrimmed); else "claude" once onboarded, "tollvane" before.
    static QString cleanupProvider();
    static bool useClaude(); // true when unset
    static bool hudCollapsed(); // true when unset
    static HUDSurfaceMode hudSurfaceMode(); // exact raw match, else both
    static bool detectSlackHuddles(); // the five call-detection switches: true when unset
    static bool detectTeams();
    static bool detectZoom();
    static bool detectGoogleMeet();
    static bool detectDiscord();
    static NoteSortMode notesSortMode(); // exact raw match, else recency
    static bool biasTranscription(); // true when unset
    static CleanupIntensity cleanupIntensity(); // trimmed and lower-cased, else standard
    // Used only when every stored value is a string; otherwise empty.
    static AppToneProfiles appToneProfiles();
    static bool saveToVault(); // true when unset
    static bool groupByTopic(); // true when unset
    // The folder of the last note export; an empty stored path counts as unset.
    static std::optional<QString> noteExportDirectory();
    static std::optional<QString> lastAcknowledgedRecoveryTimestamp(); // empty counts as unset
    static QString vaultRelockPolicy(); // "sleepOrScreenLock" when unset; a stored empty string stays empty

    // Trims; stores a non-empty id, removes the key otherwise.
    static void setCloudCleanupPreviousProvider(const std::optional<QString>& provider);
    static std::optional<QString> cloudCleanupPreviousProvider();
    // Seconds since 1970 as a double; nothing removes the key.
    static void setTosAcceptedAtPending(const std::optional<QDateTime>& acceptedAt);
    static void setHudDockEdge(HUDDockEdge edge);
    static void setHudTabPlateColor(HUDTabPlateColor color); // under "hudTabPlate"
    // Stores the folder's path; nothing stores the empty string, which reads back as unset.
    static void setNoteExportDirectory(const std::optional<QString>& folder);
    // Stores the id untrimmed; nothing removes the key.
    static void setDefaultMeetingTemplateID(const std::optional<QString>& id);
    // Trimmed; a non-empty key goes to the keychain item (service openRouterKeychainService, account
    // "openRouterAPIKey"), an empty one deletes that item. Never written to user defaults, never logged.
    static Result<void, QString> setOpenRouterAPIKey(const QString& key);

    // --- Strings read with the empty-as-missing rule (trimmed; missing and blank are the same)
    // Nothing while the folder is deferred.
    static std::optional<QString> vaultFolderPath();
    // While the first-run flow shows, the stored folder is the user's draft, written at every keystroke: the
    // application reads no vault from it (none is opened, scanned or watched) until the flow finishes and clears
    // this. Any thread.
    static void setVaultFolderDeferred(bool deferred);
    static bool vaultFolderDeferred();
    static QString ollamaModel(); // "llama3.2"
    static QString ollamaBaseURL(); // "http://localhost:11434"
    static QString openRouterModel(); // "anthropic/claude-3.5-haiku"
    static std::optional<QString> claudePath(); // callers then try defaultClaudePath()
    static std::optional<QString> nodeBinDir();
    static QString instruction(); // the default dictation-cleanup instruction
    static std::optional<QString> appLanguage(); // callers then use systemLanguageCode()
    static std::optional<QString> dictationLanguage();
    static std::optional<QString> defaultMeetingTemplateID();
    static std::optional<QString> tollvaneAPIBaseURL();
    static std::optional<QString> ingestRootPath(); // callers then use defaultCloudContainerDocumentsPath()
    static std::optional<QString> meetingModel();
    static std::optional<QString> meetingHookPath();
    static std::optional<QString> tosAcceptedVersionPending();

    // --- Plain values (false, 0 or absent when unset unless stated)
    static bool hasOnboarded();
    static QString appearance(); // "auto" when unset
    static QString model(); // "small.en" when unset
    static bool firstRunNoteWritten();
    static bool vaultTaxonomyMigrated();
    static bool calendarConnectionEnabled();
    static qint64 calendarReminderLeadMinutes(); // values below 1 read as 2
    static QStringList calendarSources(); // trimmed, blank entries dropped; a single string is a list of one
    static bool localOnlyAI();
    static bool analyticsOptOut();
    static bool tracingEnabled();
    static bool tracingAudioEnabled();
    static bool evalCaptureEnabled();
    static bool evalCaptureDevUnlocked();
    static bool cameraActivityDetectionEnabled();
    static bool dictateHoldToTalk();
    static std::optional<QString> customTerms();
    static qint64 wordsDictatedTotal();
    static std::optional<HUDDockEdge> hudDockEdge();
    static std::optional<HUDTabPlateColor> hudTabPlateColor();
    static bool graphFilterDefaultsReset();
    static bool graphShowTags();
    static bool graphShowNotebooks();
    static bool graphShowPeople();
    static bool hasSeenMeetingConsentNotice();
    static bool meetingHookEnabled();
    static bool wikiFeedBackfillAutoRanOnce();
    static qint64 wikiFeedBackfillCursor();
    static bool suppressDeleteConfirm();
    static double tosAcceptedAtPending(); // 0 when nothing is pending

    // --- Plain writes of the settings, onboarding and the owning code
    static void setCleanupProvider(const QString& provider);
    static void setNotesSortMode(NoteSortMode mode);
    static void setHudSurfaceMode(HUDSurfaceMode mode);
    static void setAppToneProfiles(const AppToneProfiles& profiles);
    static void setVaultRelockPolicy(const QString& policy);
    static void setLastAcknowledgedRecoveryTimestamp(const QString& timestamp);
    static void setAppLanguage(const QString& code);
    static void setDictationLanguage(const QString& code);
    static void setModel(const QString& modelID);
    static void setTosAcceptedVersionPending(const std::optional<QString>& version); // nothing removes the key
    // Records a request to show the settings in the main window (now, seconds since 1970).
    static void setSettingsInWindowRequestedAt(double secondsSince1970);

    // --- Computed constants
    static QString defaultClaudePath(); // home + "/.local/bin/claude", computed once
    static QString defaultCloudContainerDocumentsPath();
    static QString openRouterKeychainService(); // "com.omberlyn.tollvane.openrouter-key"
    static constexpr const char* openRouterKeychainAccount = "openRouterAPIKey";
    // The current locale's language code; "en" when the locale has none.
    static QString systemLanguageCode();

    // The empty-as-missing rule: the trimmed string, or nothing when missing or blank.
    static std::optional<QString> nonEmpty(const QString& key);
};

} // namespace tollvane
