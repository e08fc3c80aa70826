#include "platform/filemanager/FileManagerReveal.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>

namespace tollvane {

QDBusPendingCall FileManagerReveal::showItemOver(const QDBusConnection& bus, const QString& filePath)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(service), QString::fromLatin1(path), QString::fromLatin1(interface), QStringLiteral("ShowItems"));
    call << QStringList {QUrl::fromLocalFile(QFileInfo(filePath).absoluteFilePath()).toString(QUrl::FullyEncoded)} << QString();
    // The file manager may be started on demand, so it gets a while to answer.
    return bus.asyncCall(call, 10000);
}

void FileManagerReveal::showItem(const QString& filePath)
{
    auto* watcher = new QDBusPendingCallWatcher(showItemOver(QDBusConnection::sessionBus(), filePath), qApp);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [filePath](QDBusPendingCallWatcher* w) {
        if (w->isError())
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(filePath).absolutePath()));
        w->deleteLater();
    });
}

} // namespace tollvane
