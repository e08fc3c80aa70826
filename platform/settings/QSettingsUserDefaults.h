#pragma once
#include "platform/settings/UserDefaults.h"

#include <QVariantMap>
#include <mutex>
#include <optional>

namespace tollvane {

// User defaults in one JSON file through QSettings, which keeps the value types (a boolean stays a boolean,
// a dictionary a dictionary) and replaces the file atomically under its lock file. Every call works on its
// own QSettings object, as QSettings is reentrant but not thread-safe; each write is flushed at once, so a
// hard exit loses nothing that was set. Reads come from the values last read while the file is the same one (its
// inode, times and size): the window reads settings as it paints, and a QSettings per read cost more than the paint.
class QSettingsUserDefaults final : public UserDefaults {
public:
    explicit QSettingsUserDefaults(QString filePath);

    // "preferences.json" in AppPaths::preferencesDir().
    static QString defaultFilePath();

    QVariant object(const QString& key) const override;
    void synchronize() override;

    const QString& filePath() const { return m_filePath; }

    // The file's format: one JSON object of values, null ones left out. False when the bytes are not one; blank
    // bytes are an empty file.
    static bool parseFile(const QByteArray& bytes, QVariantMap& values);
    static QByteArray fileBytes(const QVariantMap& values);

protected:
    void store(const QString& key, const QVariant& value) override;
    void erase(const QString& key) override;

private:
    struct FileStamp {
        qint64 inode = 0, size = 0, mtimeNs = 0, ctimeNs = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static std::optional<FileStamp> stampOf(const QString& path);

    QString m_filePath;
    mutable std::mutex m_readMutex;
    mutable std::optional<std::optional<FileStamp>> m_readStamp; // none until read, and after each own write
    mutable QVariantMap m_readValues;
};

} // namespace tollvane
