#pragma once
#include "platform/audio/MicrophoneCapture.h"

#include <QMetaObject>
#include <algorithm>

namespace tollvane {

// A microphone in memory for tests: the test hands in buffers with processBuffer(), scripts the devices and a
// start failure, and makes the device vanish with loseDevice(). Answers come back queued, as from a device.
// No Q_OBJECT: it adds no signals of its own.
class MemoryMicrophoneCapture final : public MicrophoneCapture {
public:
    using MicrophoneCapture::MicrophoneCapture;

    QList<AudioInputDevice> devices;
    std::optional<MicrophoneError> startFailure;
    QString openedDevice; // the id asked for by the last successful start ("" for the default)

    void startRecording(const QString& deviceId, StartHandler done) override
    {
        clearRecording();
        std::optional<MicrophoneError> error = startFailure;
        if (!error && !deviceId.isEmpty()
            && std::none_of(
                devices.cbegin(), devices.cend(), [&](const AudioInputDevice& d) { return d.id == deviceId; }))
            error = MicrophoneError {
                MicrophoneFailure::noMicrophone, QStringLiteral("no input device named \"%1\"").arg(deviceId)};
        m_recording = !error;
        if (!error)
            openedDevice = deviceId;
        QMetaObject::invokeMethod(
            this, [done = std::move(done), error] { done(error); }, Qt::QueuedConnection);
    }
    void stopRecording() override { m_recording = false; }
    bool isRecording() const override { return m_recording; }
    void listInputDevices(DevicesHandler done) override
    {
        auto result = Result<QList<AudioInputDevice>, MicrophoneError>::ok(devices);
        QMetaObject::invokeMethod(
            this, [done = std::move(done), result] { done(result); }, Qt::QueuedConnection);
    }

    void setDefaultInput(const QString& deviceId)
    {
        for (auto& d : devices)
            d.isDefault = d.id == deviceId;
        emit defaultInputChanged(deviceId);
    }
    void loseDevice(const QString& reason)
    {
        m_recording = false;
        const MicrophoneError error {MicrophoneFailure::deviceLost, reason};
        setLastError(error);
        emit captureFailed(error);
    }

private:
    bool m_recording = false;
};

} // namespace tollvane
