#include "speech/ModelCatalog.h"

#include <QThread>
#include <atomic>
#include <unistd.h>

namespace tollvane {

const QList<WhisperModel>& ModelCatalog::all()
{
    static const QList<WhisperModel> catalog {
        {QStringLiteral("base.en"), QStringLiteral("Basic"),
            QStringLiteral("Fastest and smallest. Lower accuracy, a lighter option."), WhisperModelTier::basic, 140,
            false, false},
        {QStringLiteral("small.en"), QStringLiteral("Balanced"),
            QStringLiteral("Good accuracy, fast, and offline. Ships with the app."), WhisperModelTier::balanced, 0,
            true, false},
        {QStringLiteral("distil-large-v3"), QStringLiteral("High accuracy"),
            QStringLiteral("Near-best accuracy, distilled for speed. One-time download."), WhisperModelTier::high, 600,
            false, false},
        {QStringLiteral("large-v3-v20240930_turbo"), QStringLiteral("Best accuracy"),
            QStringLiteral("Highest accuracy, and handles every language. Large one-time download."),
            WhisperModelTier::best, 1563, false, true},
    };
    return catalog;
}

std::optional<WhisperModel> ModelCatalog::model(const QString& id)
{
    for (const WhisperModel& m : all())
        if (m.id == id)
            return m;
    return std::nullopt;
}

QList<WhisperModel> ModelCatalog::offered()
{
    QList<WhisperModel> out;
    for (const WhisperModel& m : all())
        if (m.isBundled)
            out.append(m);
    return out;
}

std::optional<WhisperModel> ModelCatalog::multilingualRecommended()
{
    for (const WhisperModel& m : all())
        if (m.tier == WhisperModelTier::multilingual)
            return m;
    return std::nullopt;
}

namespace {
std::atomic<int> g_probes {0};
}

const HardwareProfile& Hardware::cached()
{
    static const HardwareProfile profile = [] {
        ++g_probes;
        const double bytes = double(::sysconf(_SC_PHYS_PAGES)) * double(::sysconf(_SC_PAGE_SIZE));
        return HardwareProfile {bytes > 0 ? bytes / double(1ull << 30) : 0.0, performanceCoreCount()};
    }();
    return profile;
}

int Hardware::probeCount()
{
    return g_probes.load();
}

int Hardware::performanceCoreCount()
{
    // Linux reports no performance-core level; every online processor counts.
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? int(online) : QThread::idealThreadCount();
}

} // namespace tollvane
