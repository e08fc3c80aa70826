#pragma once
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace tollvane::test {

// Paths into this build and its source tree, found at run time from the running executable: no absolute path of a
// clone is compiled in, so a second clone's units are compiler-cache hits.

// The build folder the running executable lies in: the nearest folder above it holding CMakeCache.txt.
inline QString buildRoot()
{
    QDir dir = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absoluteDir();
    while (!dir.exists(QStringLiteral("CMakeCache.txt"))) {
        if (!dir.cdUp())
            return {};
    }
    return dir.absolutePath();
}

// A file of this build, given relative to the build folder (as CMake's $<PATH:RELATIVE_PATH,...> writes it).
inline QString buildPath(const QString& relative)
{
    return QDir(buildRoot()).filePath(relative);
}

// The source folder: TOLLVANE_SOURCE_DIR (CTest sets it), else the one the build was configured from.
inline QString sourceRoot()
{
    QString root = qEnvironmentVariable("TOLLVANE_SOURCE_DIR");
    if (!root.isEmpty())
        return root;
    QFile cache(QDir(buildRoot()).filePath(QStringLiteral("CMakeCache.txt")));
    if (!cache.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QByteArray key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    while (!cache.atEnd()) {
        const QByteArray line = cache.readLine().trimmed();
        if (line.startsWith(key))
            return QString::fromUtf8(line.mid(key.size()));
    }
    return {};
}

} // namespace tollvane::test
