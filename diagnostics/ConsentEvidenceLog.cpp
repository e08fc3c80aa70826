#include "diagnostics/ConsentEvidenceLog.h"

#include "diagnostics/CappedJsonLines.h"
#include "diagnostics/JsonLine.h"
#include "diagnostics/JsonLinesFile.h"
#include "diagnostics/MarrowbeckDateFormat.h"
#include "foundation/SerialQueue.h"
#include "platform/paths/AppPaths.h"

#include <QDir>
#include <array>

namespace tollvane {

namespace {

constexpr std::array<std::pair<ConsentSurface, const char*>, 5> kSurfaces {{
    {ConsentSurface::hotkey, "hotkey"},
    {ConsentSurface::huddle, "huddle"},
    {ConsentSurface::menu, "menu"},
    {ConsentSurface::huddleAutoSplit, "huddleAutoSplit"},
    {ConsentSurface::companionNewMeeting, "companionNewMeeting"},
}};

constexpr std::array<std::pair<ConsentOutcome, const char*>, 2> kOutcomes {{
    {ConsentOutcome::proceeded, "proceeded"},
    {ConsentOutcome::cancelled, "cancelled"},
}};

template<typename E, std::size_t N> QString rawOf(const std::array<std::pair<E, const char*>, N>& table, E value)
{
    for (const auto& [v, raw] : table) {
        if (v == value)
            return QString::fromLatin1(raw);
    }
    return QString();
}

template<typename E, std::size_t N>
std::optional<E> valueOf(const std::array<std::pair<E, const char*>, N>& table, const QString& raw)
{
    for (const auto& [v, text] : table) {
        if (raw == QLatin1String(text))
            return v;
    }
    return std::nullopt;
}

} // namespace

QString toRaw(ConsentSurface surface)
{
    return rawOf(kSurfaces, surface);
}

std::optional<ConsentSurface> consentSurfaceFromRaw(const QString& raw)
{
    return valueOf(kSurfaces, raw);
}

QString toRaw(ConsentOutcome outcome)
{
    return rawOf(kOutcomes, outcome);
}

std::optional<ConsentOutcome> consentOutcomeFromRaw(const QString& raw)
{
    return valueOf(kOutcomes, raw);
}

ConsentEvidenceRecord ConsentEvidenceRecord::make(
    const QString& sessionID, ConsentSurface surface, bool proceeded, const QDateTime& at)
{
    return {MarrowbeckDateFormat::isoString(at), sessionID, QString::fromLatin1(currentNoticeVersion), surface,
        proceeded ? ConsentOutcome::proceeded : ConsentOutcome::cancelled};
}

QByteArray ConsentEvidenceRecord::toJson() const
{
    return JsonLine()
        .add("timestamp", timestamp)
        .add("sessionID", sessionID)
        .add("noticeVersion", noticeVersion)
        .add("surface", toRaw(surface))
        .add("outcome", toRaw(outcome))
        .bytes();
}

std::optional<ConsentEvidenceRecord> ConsentEvidenceRecord::fromJson(const QByteArray& json)
{
    JsonFields f = JsonFields::parse(json);
    ConsentEvidenceRecord r;
    r.timestamp = f.string("timestamp");
    r.sessionID = f.string("sessionID");
    r.noticeVersion = f.string("noticeVersion");
    const auto surface = consentSurfaceFromRaw(f.string("surface"));
    const auto outcome = consentOutcomeFromRaw(f.string("outcome"));
    if (!f.ok() || !surface || !outcome)
        return std::nullopt;
    r.surface = *surface;
    r.outcome = *outcome;
    return r;
}

QString ConsentEvidenceLog::defaultDir()
{
    return AppPaths::applicationSupportDir();
}

SerialQueue& ConsentEvidenceLog::mutationQueue()
{
    return JsonLinesFile::storeQueue(queueLabel);
}

QString ConsentEvidenceLog::path() const
{
    return QDir(m_dir).filePath(QString::fromLatin1(fileName));
}

bool ConsentEvidenceLog::append(const ConsentEvidenceRecord& record) const
{
    bool written = false;
    mutationQueue().sync([&] { written = CappedJsonLines::append(m_dir, QString::fromLatin1(fileName), record, cap); });
    return written;
}

} // namespace tollvane
