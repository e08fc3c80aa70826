#include "app/UpdaterModel.h"
#include "design/L10n.h"
#include "diagnostics/ErrorReporter.h"
#include "platform/updates/UpdateFeed.h"
#include "services/AppVersion.h"
#include "services/ShellLog.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QProcess>

namespace tollvane {

UpdateRelaunchState& UpdateRelaunchState::shared()
{
    static UpdateRelaunchState state;
    return state;
}

bool UpdateRelaunchState::pending() const
{
    std::lock_guard lock(m_lock);
    return m_pending;
}

void UpdateRelaunchState::setPending()
{
    std::lock_guard lock(m_lock);
    m_pending = true;
}

UpdaterModel& UpdaterModel::shared()
{
    static UpdaterModel* model = [] {
        const QString raw = qEnvironmentVariable("TOLLVANE_UPDATE_FEED_URL");
        std::optional<QUrl> address;
        if (!raw.isEmpty())
            address = QUrl(raw);
        return new UpdaterModel(address, AppVersion::shortVersion(), qApp);
    }();
    return *model;
}

UpdaterModel::UpdaterModel(std::optional<QUrl> feedAddress, QString currentVersion, QObject* parent)
    : QObject(parent)
{
    if (!feedAddress || !feedAddress->isValid())
        return;
    m_feed = new UpdateFeed(*feedAddress, std::move(currentVersion), this);
    connect(m_feed, &UpdateFeed::found, this, [this](const UpdateFeed::Item& item) { foundValidUpdate(item.version); });
    connect(m_feed, &UpdateFeed::notFound, this, [this] { didNotFindUpdate(); });
    connect(m_feed, &UpdateFeed::failed, this,
        [this](int code, const QString& message) { didAbortWithError(code, message); });
    connect(m_feed, &UpdateFeed::finished, this, [this] {
        if (!m_canCheck) {
            m_canCheck = true;
            emit changed();
        }
        didFinishUpdateCycle();
    });
}

QString UpdaterModel::packageManagerText()
{
    return L10n::string(QStringLiteral("shell.updates.package_manager"), QStringLiteral("Shell"),
        QStringLiteral("Updates for Tollvane come from your system's package manager."));
}

void UpdaterModel::checkForUpdates()
{
    if (!m_feed) {
        emit checkAnswered(packageManagerText());
        return;
    }
    if (!m_installFlowActive) {
        m_installFlowActive = true;
        emit changed();
    }
    m_userCheck = true;
    m_canCheck = false;
    emit changed();
    m_feed->check();
}

void UpdaterModel::probe()
{
    if (m_feed && !m_feed->isChecking())
        m_feed->check();
}

void UpdaterModel::foundValidUpdate(const QString& displayVersion)
{
    ShellLog::write(QStringLiteral("[update.found version=%1]").arg(displayVersion));
    QPointer<UpdaterModel> self(this);
    QMetaObject::invokeMethod(this, [self, displayVersion] {
        if (!self)
            return;
        if (self->m_userCheck)
            emit self->checkAnswered(L10n::string(QStringLiteral("shell.updates.available"), QStringLiteral("Shell"),
                QStringLiteral("Tollvane %1 is available. Install it with your system's package manager."))
                                         .arg(displayVersion));
        if (self->m_available != displayVersion) {
            self->m_available = displayVersion;
            emit self->changed();
        }
    });
}

void UpdaterModel::didNotFindUpdate()
{
    ShellLog::write(QStringLiteral("[update.check_no_update]"));
    QPointer<UpdaterModel> self(this);
    QMetaObject::invokeMethod(this, [self] {
        if (!self)
            return;
        if (self->m_userCheck)
            emit self->checkAnswered(L10n::string(QStringLiteral("shell.updates.up_to_date"), QStringLiteral("Shell"),
                QStringLiteral("Tollvane is up to date.")));
        if (self->m_available) {
            self->m_available.reset();
            emit self->changed();
        }
    });
}

void UpdaterModel::didAbortWithError(int code, const QString& message)
{
    if (code == 1001 || code == 4007)
        return;
    QString stage, reported;
    if (code == 4004) {
        stage = QStringLiteral("relaunch");
        reported = QStringLiteral("update_relaunch_failed");
    } else if (code < 2000) {
        stage = QStringLiteral("found");
        reported = QStringLiteral("update_check_failed");
    } else if (code < 3000) {
        stage = QStringLiteral("download");
        reported = QStringLiteral("update_download_failed");
    } else {
        stage = QStringLiteral("install");
        reported = QStringLiteral("update_install_failed");
    }
    ShellLog::write(QStringLiteral("[update.error stage=%1 message=%2]").arg(stage, message));
    ErrorReporter::report(ErrorArea::update, reported, message);
    QPointer<UpdaterModel> self(this);
    QMetaObject::invokeMethod(this, [self, message] {
        if (self && self->m_userCheck)
            emit self->checkAnswered(L10n::string(QStringLiteral("shell.updates.failed"), QStringLiteral("Shell"),
                QStringLiteral("Could not check for updates: %1"))
                                         .arg(message));
    });
}

void UpdaterModel::willRelaunchApplication()
{
    ShellLog::write(QStringLiteral("[update.will_relaunch]"));
    UpdateRelaunchState::shared().setPending();
}

void UpdaterModel::didFinishUpdateCycle()
{
    QPointer<UpdaterModel> self(this);
    QMetaObject::invokeMethod(this, [self] {
        if (!self)
            return;
        self->m_userCheck = false;
        if (self->m_installFlowActive) {
            self->m_installFlowActive = false;
            emit self->changed();
        }
    });
}

QStringList AppRelauncher::shellArguments(const QString& program)
{
    // "$0" is the program: whatever its path holds, the shell never parses it as code.
    return {QStringLiteral("-c"), QStringLiteral("sleep 0.6; exec \"$0\""), program};
}

void AppRelauncher::restart()
{
    QProcess::startDetached(QStringLiteral("/bin/sh"), shellArguments(QCoreApplication::applicationFilePath()));
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

} // namespace tollvane
