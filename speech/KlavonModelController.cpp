#include "speech/KlavonModelController.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tollvane {

const KlavonModelPin& KlavonModelPin::builtIn()
{
    static const KlavonModelPin pin {QString(40, QLatin1Char('0')), 0, QString(64, QLatin1Char('0'))};
    return pin;
}

Result<void, QString> KlavonModelPin::verify(const QString& containerPath) const
{
    QFile file(containerPath);
    if (!file.open(QIODevice::ReadOnly))
        return Result<void, QString>::failure(
            QStringLiteral("cannot read %1: %2").arg(containerPath, file.errorString()));
    if (file.size() != expectedSize)
        return Result<void, QString>::failure(
            QStringLiteral("size %1 bytes, expected %2").arg(file.size()).arg(expectedSize));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return Result<void, QString>::failure(
            QStringLiteral("cannot read %1: %2").arg(containerPath, file.errorString()));
    const QString digest = QString::fromLatin1(hash.result().toHex());
    if (digest != expectedDigest)
        return Result<void, QString>::failure(QStringLiteral("SHA-256 %1, expected %2").arg(digest, expectedDigest));
    return Result<void, QString>::ok();
}

KlavonModelLayout KlavonModelLayout::live(const KlavonModelPin& pin, const QString& resourcesDir)
{
    const QString base = resourcesDir.isEmpty() ? QStringLiteral("/nonexistent") : resourcesDir;
    return {QDir(base).filePath(QStringLiteral("Models/klavon-2/") + pin.revision)};
}

QString KlavonModelLayout::defaultResourcesDir()
{
    if (!QCoreApplication::instance())
        return {};
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../share/tollvane"));
}

QString KlavonModelLayout::containerPath() const
{
    return QDir(directory).filePath(QStringLiteral("model.zorvite"));
}

KlavonModelController& KlavonModelController::shared()
{
    static auto* controller = new KlavonModelController(
        KlavonModelLayout::live(KlavonModelPin::builtIn(), KlavonModelLayout::defaultResourcesDir()));
    return *controller;
}

KlavonModelController::KlavonModelController(KlavonModelLayout layout, QObject* parent)
    : QObject(parent)
    , m_state(QFileInfo(layout.containerPath()).isFile() ? KlavonModelState::ready : KlavonModelState::missing)
    , m_layout(std::move(layout))
{
}

void KlavonModelController::refresh()
{
    const bool present = QFileInfo(m_layout.containerPath()).isFile();
    KlavonModelState next = present ? KlavonModelState::ready : KlavonModelState::missing;
    if (present && m_state == KlavonModelState::damaged)
        next = KlavonModelState::damaged;
    if (next == m_state)
        return;
    publish(next);
    if (next == KlavonModelState::ready && onReady)
        onReady();
}

void KlavonModelController::markDamaged()
{
    if (m_state != KlavonModelState::damaged)
        publish(KlavonModelState::damaged);
}

void KlavonModelController::publish(KlavonModelState state)
{
    m_state = state;
    emit stateChanged(state);
}

} // namespace tollvane
