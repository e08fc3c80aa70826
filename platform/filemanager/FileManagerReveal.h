#pragma once
#include <QString>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusPendingCall>

namespace tollvane {

// Opens a file-manager window with a file selected: org.freedesktop.FileManager1.ShowItems on the session bus,
// which the common desktops' file managers answer. Where none does, the file's folder is opened instead.
// Never waits for the answer. Main thread (the fallback goes through the desktop services).
struct FileManagerReveal {
    static constexpr const char* service = "org.freedesktop.FileManager1";
    static constexpr const char* path = "/org/freedesktop/FileManager1";
    static constexpr const char* interface = "org.freedesktop.FileManager1";

    static void showItem(const QString& filePath);
    // Only the bus call, on a given bus (tests: a private one).
    static QDBusPendingCall showItemOver(const QDBusConnection& bus, const QString& filePath);
};

} // namespace tollvane
