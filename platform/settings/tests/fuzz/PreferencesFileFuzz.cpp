// Fuzz entry for the preferences file as it may be found on disk (damaged by a crash, a full disk or another
// program): any bytes in preferences.json read as values or nothing, never a crash, and a setting stored afterwards
// reads back (an unreadable file is set aside, not built upon).
#include "platform/settings/QSettingsUserDefaults.h"
#include "testing/fuzz/FuzzCheck.h"

#include <QDir>
#include <QFile>
#include <cstdint>
#include <unistd.h>

using namespace tollvane;
using tollvane::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString dir = [] {
        const QString d = QDir::tempPath() + QStringLiteral("/tollvane-prefs-fuzz-%1").arg(::getpid());
        QDir().mkpath(d);
        return d;
    }();
    const QString path = dir + QStringLiteral("/preferences.json");
    for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::Hidden))
        QFile::remove(dir + QLatin1Char('/') + name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    file.close();

    QSettingsUserDefaults defaults(path);
    for (const char* key : {"codexIssuerURL", "noteExportDirectory", "a", "claudePath"}) {
        (void)defaults.object(QLatin1String(key));
        (void)defaults.string(QLatin1String(key));
    }
    defaults.set(QStringLiteral("fuzz.stored"), QStringLiteral("kept"));
    require(defaults.string(QStringLiteral("fuzz.stored")) == QStringLiteral("kept"), "a stored setting reads back");
    return 0;
}
