#include "services/Prefs.h"
#include "platform/keychain/Keychain.h"
#include "platform/paths/AppPaths.h"
#include "platform/settings/UserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <atomic>

namespace tollvane {

namespace {

QString key(const char* k)
{
    return QString::fromLatin1(k);
}

// A key explicitly stored false stays false; only an absent key reads true.
bool trueWhenUnset(const char* k)
{
    const QString name = key(k);
    UserDefaults& d = Prefs::d();
    return d.contains(name) ? d.boolean(name) : true;
}

bool flag(const char* k)
{
    return Prefs::d().boolean(key(k));
}

QString nonEmptyOr(const char* k, const char* fallback)
{
    return Prefs::nonEmpty(key(k)).value_or(QString::fromUtf8(fallback));
}

// A stored string that is not empty, untrimmed.
std::optional<QString> storedNonEmpty(const char* k)
{
    auto value = Prefs::d().string(key(k));
    if (!value || value->isEmpty())
        return std::nullopt;
    return value;
}

} // namespace

UserDefaults& Prefs::d()
{
    return UserDefaults::standard();
}

std::optional<QString> Prefs::nonEmpty(const QString& k)
{
    const auto value = d().string(k);
    if (!value)
        return std::nullopt;
    const QString trimmed = value->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// --- Accessors with their own rules

QString Prefs::cleanupProvider()
{
    if (auto stored = storedNonEmpty(PrefsKey::cleanupProvider))
        return *stored;
    return hasOnboarded() ? QStringLiteral("claude") : QStringLiteral("tollvane");
}

bool Prefs::useClaude()
{
    return trueWhenUnset(PrefsKey::useClaude);
}
bool Prefs::hudCollapsed()
{
    return trueWhenUnset(PrefsKey::hudCollapsed);
}

HUDSurfaceMode Prefs::hudSurfaceMode()
{
    return fromRaw<HUDSurfaceMode>(d().string(key(PrefsKey::hudSurfaceMode)).value_or(QString()))
        .value_or(HUDSurfaceMode::both);
}

bool Prefs::detectSlackHuddles()
{
    return trueWhenUnset(PrefsKey::detectSlackHuddles);
}
bool Prefs::detectTeams()
{
    return trueWhenUnset(PrefsKey::detectTeams);
}
bool Prefs::detectZoom()
{
    return trueWhenUnset(PrefsKey::detectZoom);
}
bool Prefs::detectGoogleMeet()
{
    return trueWhenUnset(PrefsKey::detectGoogleMeet);
}
bool Prefs::detectDiscord()
{
    return trueWhenUnset(PrefsKey::detectDiscord);
}

NoteSortMode Prefs::notesSortMode()
{
    return fromRaw<NoteSortMode>(d().string(key(PrefsKey::notesSortMode)).value_or(QString()))
        .value_or(NoteSortMode::recency);
}

bool Prefs::biasTranscription()
{
    return trueWhenUnset(PrefsKey::biasTranscription);
}

CleanupIntensity Prefs::cleanupIntensity()
{
    const auto stored = d().string(key(PrefsKey::cleanupIntensity));
    if (!stored)
        return CleanupIntensity::standard;
    return fromRaw<CleanupIntensity>(stored->trimmed().toLower()).value_or(CleanupIntensity::standard);
}

AppToneProfiles Prefs::appToneProfiles()
{
    std::map<QString, QString> strings;
    if (const auto stored = d().dictionary(key(PrefsKey::appToneProfiles))) {
        for (auto it = stored->begin(); it != stored->end(); ++it) {
            if (it.value().typeId() != QMetaType::QString) {
                strings.clear(); // one value of another type voids the whole map
                break;
            }
            strings[it.key()] = it.value().toString();
        }
    }
    return PerAppCleanupProfile::decode(strings);
}

bool Prefs::saveToVault()
{
    return trueWhenUnset(PrefsKey::saveToVault);
}
bool Prefs::groupByTopic()
{
    return trueWhenUnset(PrefsKey::groupByTopic);
}

std::optional<QString> Prefs::noteExportDirectory()
{
    return storedNonEmpty(PrefsKey::noteExportDirectory);
}

std::optional<QString> Prefs::lastAcknowledgedRecoveryTimestamp()
{
    return storedNonEmpty(PrefsKey::lastAcknowledgedRecoveryTimestamp);
}

QString Prefs::vaultRelockPolicy()
{
    return d().string(key(PrefsKey::vaultRelockPolicy)).value_or(QStringLiteral("sleepOrScreenLock"));
}

void Prefs::setCloudCleanupPreviousProvider(const std::optional<QString>& provider)
{
    const QString trimmed = provider.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        d().remove(key(PrefsKey::cloudCleanupPreviousProvider));
    else
        d().set(key(PrefsKey::cloudCleanupPreviousProvider), trimmed);
}

std::optional<QString> Prefs::cloudCleanupPreviousProvider()
{
    return nonEmpty(key(PrefsKey::cloudCleanupPreviousProvider));
}

void Prefs::setTosAcceptedAtPending(const std::optional<QDateTime>& acceptedAt)
{
    if (!acceptedAt || !acceptedAt->isValid())
        d().remove(key(PrefsKey::tosAcceptedAtPending));
    else
        d().set(key(PrefsKey::tosAcceptedAtPending), double(acceptedAt->toMSecsSinceEpoch()) / 1000.0);
}

void Prefs::setHudDockEdge(HUDDockEdge edge)
{
    d().set(key(PrefsKey::hudDockEdge), toRaw(edge));
}
void Prefs::setHudTabPlateColor(HUDTabPlateColor color)
{
    d().set(key(PrefsKey::hudTabPlate), toRaw(color));
}

void Prefs::setNoteExportDirectory(const std::optional<QString>& folder)
{
    d().set(key(PrefsKey::noteExportDirectory), folder.value_or(QString()));
}

void Prefs::setDefaultMeetingTemplateID(const std::optional<QString>& id)
{
    if (id)
        d().set(key(PrefsKey::defaultMeetingTemplateID), *id);
    else
        d().remove(key(PrefsKey::defaultMeetingTemplateID));
}

Result<void, QString> Prefs::setOpenRouterAPIKey(const QString& apiKey)
{
    const QString trimmed = apiKey.trimmed();
    const QString account = QString::fromLatin1(openRouterKeychainAccount);
    if (trimmed.isEmpty()) {
        const auto deleted = Keychain::shared().deleteItem(openRouterKeychainService(), account);
        return deleted ? Result<void, QString>::ok() : Result<void, QString>::failure(deleted.error().describe());
    }
    const auto saved = Keychain::shared().saveData(trimmed.toUtf8(), openRouterKeychainService(), account);
    return saved ? Result<void, QString>::ok() : Result<void, QString>::failure(saved.error().describe());
}

// --- Strings read with the empty-as-missing rule

namespace {
std::atomic<bool> g_vaultFolderDeferred {false};
} // namespace

std::optional<QString> Prefs::vaultFolderPath()
{
    if (g_vaultFolderDeferred.load(std::memory_order_acquire))
        return std::nullopt;
    return nonEmpty(key(PrefsKey::vaultFolderPath));
}

void Prefs::setVaultFolderDeferred(bool deferred)
{
    g_vaultFolderDeferred.store(deferred, std::memory_order_release);
}

bool Prefs::vaultFolderDeferred()
{
    return g_vaultFolderDeferred.load(std::memory_order_acquire);
}
QString Prefs::ollamaModel()
{
    return nonEmptyOr(PrefsKey::ollamaModel, "llama3.2");
}
QString Prefs::ollamaBaseURL()
{
    return nonEmptyOr(PrefsKey::ollamaBaseURL, "http://localhost:11434");
}
QString Prefs::openRouterModel()
{
    return nonEmptyOr(PrefsKey::openRouterModel, "anthropic/claude-3.5-haiku");
}
std::optional<QString> Prefs::claudePath()
{
    return nonEmpty(key(PrefsKey::claudePath));
}
std::optional<QString> Prefs::nodeBinDir()
{
    return nonEmpty(key(PrefsKey::nodeBinDir));
}

QString Prefs::instruction()
{
    return nonEmptyOr(PrefsKey::instruction,
        "Clean up this dictation transcript. Fix capitalization and punctuation, remove filler words "
        "(um, uh, like, you know) and false starts, but keep the wording and meaning intact. Do not "
        "summarize or add anything.");
}

std::optional<QString> Prefs::appLanguage()
{
    return nonEmpty(key(PrefsKey::appLanguage));
}
std::optional<QString> Prefs::dictationLanguage()
{
    return nonEmpty(key(PrefsKey::dictationLanguage));
}
std::optional<QString> Prefs::defaultMeetingTemplateID()
{
    return nonEmpty(key(PrefsKey::defaultMeetingTemplateID));
}
std::optional<QString> Prefs::tollvaneAPIBaseURL()
{
    return nonEmpty(key(PrefsKey::tollvaneAPIBaseURL));
}
std::optional<QString> Prefs::ingestRootPath()
{
    return nonEmpty(key(PrefsKey::ingestRootPath));
}
std::optional<QString> Prefs::meetingModel()
{
    return nonEmpty(key(PrefsKey::meetingModel));
}
std::optional<QString> Prefs::meetingHookPath()
{
    return nonEmpty(key(PrefsKey::meetingHookPath));
}
std::optional<QString> Prefs::tosAcceptedVersionPending()
{
    return nonEmpty(key(PrefsKey::tosAcceptedVersionPending));
}

// --- Plain values

bool Prefs::hasOnboarded()
{
    return flag(PrefsKey::hasOnboarded);
}
QString Prefs::appearance()
{
    return d().string(key(PrefsKey::appearance)).value_or(QStringLiteral("auto"));
}
QString Prefs::model()
{
    return d().string(key(PrefsKey::model)).value_or(QStringLiteral("small.en"));
}
bool Prefs::firstRunNoteWritten()
{
    return flag(PrefsKey::firstRunNoteWritten);
}
bool Prefs::vaultTaxonomyMigrated()
{
    return flag(PrefsKey::vaultTaxonomyMigrated);
}
bool Prefs::calendarConnectionEnabled()
{
    return flag(PrefsKey::calendarConnectionEnabled);
}

QStringList Prefs::calendarSources()
{
    const QVariant stored = d().object(key(PrefsKey::calendarSources));
    const QStringList raw = stored.typeId() == QMetaType::QString ? QStringList {stored.toString()} : stored.toStringList();
    QStringList sources;
    for (const QString& source : raw)
        if (const QString trimmed = source.trimmed(); !trimmed.isEmpty())
            sources << trimmed;
    return sources;
}

qint64 Prefs::calendarReminderLeadMinutes()
{
    const qint64 minutes = d().integer(key(PrefsKey::calendarReminderLeadMinutes));
    return minutes < 1 ? 2 : minutes;
}

bool Prefs::localOnlyAI()
{
    return flag(PrefsKey::localOnlyAI);
}
bool Prefs::analyticsOptOut()
{
    return flag(PrefsKey::analyticsOptOut);
}
bool Prefs::tracingEnabled()
{
    return flag(PrefsKey::tracingEnabled);
}
bool Prefs::tracingAudioEnabled()
{
    return flag(PrefsKey::tracingAudioEnabled);
}
bool Prefs::evalCaptureEnabled()
{
    return flag(PrefsKey::evalCaptureEnabled);
}
bool Prefs::evalCaptureDevUnlocked()
{
    return flag(PrefsKey::evalCaptureDevUnlocked);
}
bool Prefs::cameraActivityDetectionEnabled()
{
    return flag(PrefsKey::cameraActivityDetectionEnabled);
}
bool Prefs::dictateHoldToTalk()
{
    return flag(PrefsKey::dictateHoldToTalk);
}
std::optional<QString> Prefs::customTerms()
{
    return d().string(key(PrefsKey::customTerms));
}
qint64 Prefs::wordsDictatedTotal()
{
    return d().integer(key(PrefsKey::wordsDictatedTotal));
}

std::optional<HUDDockEdge> Prefs::hudDockEdge()
{
    return fromRaw<HUDDockEdge>(d().string(key(PrefsKey::hudDockEdge)).value_or(QString()));
}

std::optional<HUDTabPlateColor> Prefs::hudTabPlateColor()
{
    return fromRaw<HUDTabPlateColor>(d().string(key(PrefsKey::hudTabPlate)).value_or(QString()));
}

bool Prefs::graphFilterDefaultsReset()
{
    return flag(PrefsKey::graphFilterDefaultsReset);
}
bool Prefs::graphShowTags()
{
    return flag(PrefsKey::graphShowTags);
}
bool Prefs::graphShowNotebooks()
{
    return flag(PrefsKey::graphShowNotebooks);
}
bool Prefs::graphShowPeople()
{
    return flag(PrefsKey::graphShowPeople);
}
bool Prefs::hasSeenMeetingConsentNotice()
{
    return flag(PrefsKey::hasSeenMeetingConsentNotice);
}
bool Prefs::meetingHookEnabled()
{
    return flag(PrefsKey::meetingHookEnabled);
}
bool Prefs::wikiFeedBackfillAutoRanOnce()
{
    return flag(PrefsKey::wikiFeedBackfillAutoRanOnce);
}
qint64 Prefs::wikiFeedBackfillCursor()
{
    return d().integer(key(PrefsKey::wikiFeedBackfillCursor));
}
bool Prefs::suppressDeleteConfirm()
{
    return flag(PrefsKey::suppressDeleteConfirm);
}
double Prefs::tosAcceptedAtPending()
{
    return d().doubleValue(key(PrefsKey::tosAcceptedAtPending));
}

// --- Plain writes

void Prefs::setCleanupProvider(const QString& provider)
{
    d().set(key(PrefsKey::cleanupProvider), provider);
}
void Prefs::setNotesSortMode(NoteSortMode mode)
{
    d().set(key(PrefsKey::notesSortMode), toRaw(mode));
}
void Prefs::setHudSurfaceMode(HUDSurfaceMode mode)
{
    d().set(key(PrefsKey::hudSurfaceMode), toRaw(mode));
}

void Prefs::setAppToneProfiles(const AppToneProfiles& profiles)
{
    QVariantMap stored;
    for (const auto& [category, tone] : PerAppCleanupProfile::encode(profiles))
        stored.insert(category, tone);
    d().set(key(PrefsKey::appToneProfiles), stored);
}

void Prefs::setVaultRelockPolicy(const QString& policy)
{
    d().set(key(PrefsKey::vaultRelockPolicy), policy);
}

void Prefs::setLastAcknowledgedRecoveryTimestamp(const QString& timestamp)
{
    d().set(key(PrefsKey::lastAcknowledgedRecoveryTimestamp), timestamp);
}

void Prefs::setAppLanguage(const QString& code)
{
    d().set(key(PrefsKey::appLanguage), code);
}
void Prefs::setDictationLanguage(const QString& code)
{
    d().set(key(PrefsKey::dictationLanguage), code);
}
void Prefs::setModel(const QString& modelID)
{
    d().set(key(PrefsKey::model), modelID);
}

void Prefs::setTosAcceptedVersionPending(const std::optional<QString>& version)
{
    if (version)
        d().set(key(PrefsKey::tosAcceptedVersionPending), *version);
    else
        d().remove(key(PrefsKey::tosAcceptedVersionPending));
}

void Prefs::setSettingsInWindowRequestedAt(double secondsSince1970)
{
    d().set(key(PrefsKey::settingsInWindowRequestedAt), secondsSince1970);
}

// --- Computed constants

QString Prefs::defaultClaudePath()
{
    static const QString path = AppPaths::homeDir() + QStringLiteral("/.local/bin/claude");
    return path;
}

QString Prefs::defaultCloudContainerDocumentsPath()
{
    return QDir(AppPaths::homeDir())
        .filePath(QStringLiteral("Library/Mobile Documents/iCloud~com~sollery~tollvane~ios/Documents"));
}

QString Prefs::openRouterKeychainService()
{
    return QStringLiteral("com.omberlyn.tollvane.openrouter-key");
}

QString Prefs::systemLanguageCode()
{
    const QLocale::Language language = QLocale::system().language();
    if (language == QLocale::AnyLanguage || language == QLocale::C)
        return QStringLiteral("en");
    const QString code = QLocale::languageToCode(language);
    return code.isEmpty() ? QStringLiteral("en") : code;
}

} // namespace tollvane
