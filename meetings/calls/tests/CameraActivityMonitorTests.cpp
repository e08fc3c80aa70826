#include "meetings/calls/CameraActivityMonitor.h"

#include "testing/TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace tollvane;

namespace {

// A video device in a folder of the test's own, and a process folder whose open files the test sets: opening the
// device file gives the real inotify events.
struct CameraRig {
    QTemporaryDir root;
    QString dev() const { return root.filePath(QStringLiteral("dev")); }
    QString proc() const { return root.filePath(QStringLiteral("proc")); }
    CameraRig()
    {
        QDir(root.path()).mkpath(QStringLiteral("dev"));
        QDir(root.path()).mkpath(QStringLiteral("proc/4242/fd"));
        QDir(root.path()).mkpath(QStringLiteral("proc/self"));
        addDevice(QStringLiteral("video0"));
    }
    void addDevice(const QString& name)
    {
        QFile f(dev() + u'/' + name);
        f.open(QIODevice::WriteOnly);
    }
    // The process 4242 holds `device` open as file 3, then the device file sees an open and a close.
    void holdOpen(const QString& device, bool open)
    {
        const QString link = proc() + QStringLiteral("/4242/fd/3");
        if (open)
            QFile::link(dev() + u'/' + device, link);
        else
            QFile::remove(link);
        QFile touch(dev() + u'/' + device);
        touch.open(QIODevice::ReadOnly);
    }
};

TEST(CameraActivityMonitor, FollowsWhetherSomeProcessHoldsACameraOpen)
{
    CameraRig rig;
    CameraActivityMonitor off(rig.dev(), rig.proc());
    off.start(false);
    rig.holdOpen(QStringLiteral("video0"), true);
    EXPECT_FALSE(test::waitFor([&] { return off.isActive(); }, 300)) << "off unless switched on";
    rig.holdOpen(QStringLiteral("video0"), false);

    CameraActivityMonitor monitor(rig.dev(), rig.proc());
    monitor.start(true);
    EXPECT_FALSE(monitor.isActive());
    rig.holdOpen(QStringLiteral("video0"), true);
    EXPECT_TRUE(test::waitFor([&] { return monitor.isActive(); }));
    rig.holdOpen(QStringLiteral("video0"), false);
    EXPECT_TRUE(test::waitFor([&] { return !monitor.isActive(); }));

    // A camera plugged in later is watched from then on.
    rig.addDevice(QStringLiteral("video2"));
    rig.holdOpen(QStringLiteral("video2"), true);
    EXPECT_TRUE(test::waitFor([&] { return monitor.isActive(); }));
}

} // namespace
