#pragma once
#include "meetings/calls/DevToolsClient.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// A Chromium-family browser started without a debugging port still keeps its open windows in each profile's
// session file ("Sessions/Session_<stamp>", older: "Current Session"), a command log it appends to while it runs:
// "SNSS", a 32-bit version, then commands of a 16-bit size (counting the id), an 8-bit id and the payload. Every
// read is bounded in size and time; reading blocks on the disk: off the main thread.
struct ChromiumSessionTabs {
    static constexpr qint64 maxFileBytes = 32 * 1024 * 1024;
    static constexpr qint64 maxLocalStateBytes = 4 * 1024 * 1024;
    static constexpr int maxProfiles = 16;
    static constexpr int readLimitMs = 500;

    // Each open tab's current page, window by window in the order the browser made them, tabs in their strip
    // order, each with its window and whether that window shows it; none for another magic or a version this does
    // not read (the encrypted ones). A command cut short by a write in progress, and all after it, are left out.
    // The file keeps a page's title only once the tab has gone on to another page: a tab's own title is mostly
    // empty.
    static std::optional<QList<BrowserTab>> tabsFromSession(const QByteArray& file);
    // The browser's user-data folders: the one its own arguments name ("--user-data-dir"), else the places its
    // family keeps them under `home` (packaged, snap and flatpak).
    static QStringList userDataDirs(const QString& bundleID, const QStringList& browserArguments, const QString& home);
    // The profile folders "Local State" names (the last used first), those that exist; "Default" without it.
    static QStringList profileFolders(const QString& userDataDir);
    // The newest session file of a profile; empty when there is none.
    static QString newestSessionFile(const QString& profileFolder);
    struct Open {
        QList<BrowserTab> tabs;
        qint64 writtenMs = 0; // when the newest file that gave a tab was last written, in ms since the epoch
    };
    // The open tabs of every profile of these folders whose session file reads, until `deadline`. A file last
    // written before `browserStartedMs` is the previous run's, which the browser keeps until it writes its own a
    // few seconds after its start: its tabs are not open now.
    static Open openTabs(const QStringList& userDataDirs, qint64 browserStartedMs, QDeadlineTimer deadline);
    // A process's arguments, from /proc.
    static QStringList argumentsOf(qint64 pid);
    // When a process started, in ms since the epoch (to the kernel's tick); none when /proc does not say.
    static std::optional<qint64> startedMs(qint64 pid);
    // Whether a window's application id (a Wayland app_id) is that of the browser recording as `bundleID`.
    static bool sameBrowser(const QString& bundleID, const QString& appId);
};

} // namespace tollvane
