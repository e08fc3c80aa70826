// Fuzz entry for the preferences file as it may be found on disk (damaged by a crash, a full disk or another
// program): any bytes read as values or nothing, never a crash; what is read writes back to a file that reads the
// same; and through the real file (one input in eight, as it is slow and the same for every input), a setting
// stored afterwards reads back (an unreadable file is set aside, not built upon).
#include "platform/settings/QSettingsUserDefaults.h"
#include "testing/fuzz/FuzzCheck.h"

#include <QDir>
#include <QFile>
#include <cstdint>
#include <unistd.h>

using namespace tollvane;
using tollvane::fuzz::require;

namespace {

void throughTheFile(const QByteArray& bytes)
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
        return;
    file.write(bytes);
    file.close();

    QSettingsUserDefaults defaults(path);
    for (const char* key : {"codexIssuerURL", "noteExportDirectory", "vaultFolderPath", "appToneProfiles"}) {
        (void)defaults.object(QLatin1String(key));
        (void)defaults.string(QLatin1String(key));
    }
    defaults.set(QStringLiteral("fuzz.stored"), QStringLiteral("kept"));
    require(defaults.string(QStringLiteral("fuzz.stored")) == QStringLiteral("kept"), "a stored setting reads back");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QVariantMap values;
    if (QSettingsUserDefaults::parseFile(bytes, values)) {
        // Written once, the file may normalise what it was given (a lone surrogate, a huge integer); from then on a
        // write of what was read gives the same bytes.
        const QByteArray once = QSettingsUserDefaults::fileBytes(values);
        QVariantMap again;
        require(QSettingsUserDefaults::parseFile(once, again), "a written file reads");
        const QByteArray twice = QSettingsUserDefaults::fileBytes(again);
        QVariantMap third;
        require(QSettingsUserDefaults::parseFile(twice, third), "a rewritten file reads");
        require(QSettingsUserDefaults::fileBytes(third) == twice, "what is read writes back the same");
    }
    if (size % 8 == 0)
        throughTheFile(bytes);
    return 0;
}
