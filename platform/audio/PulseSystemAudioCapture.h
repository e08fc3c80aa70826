#pragma once
#include "platform/audio/SystemAudioCapture.h"
#include "platform/audio/TapScopePolicy.h"

#include <memory>
#include <vector>

namespace tollvane {

// The system lane on libpulse. An include scope records each sink input of the call application's family through
// its own monitor stream (pa_stream_set_monitor_stream) and mixes them; a global scope records the default sink's
// monitor, or, with media players playing, each other sink input of the default sink. New sink inputs are followed
// through subscription events; a change of the default sink rebuilds the streams, retrying every 2 s while it
// fails. All state lives on the capture's own libpulse loop thread; start and stop lock it.
class PulseSystemAudioCapture final : public SystemAudioCapture {
public:
    struct Options {
        QString server; // as for libpulse; empty: the usual lookup
        std::optional<QString> ownBundleID;
        std::optional<QString> ownAppBundleRoot;
        std::function<void(const QString&)> log; // default: none
        // A rebuild's failure, as (code, message), for the error reporter; may be empty.
        std::function<void(const QString&, const QString&)> report;
    };
    explicit PulseSystemAudioCapture(Options options);
    ~PulseSystemAudioCapture() override;

    std::optional<QString> start(Samples samples) override;
    void stop() override;

    // The processes now playing or recording, one record per process id; empty without a server.
    std::vector<TapScopePolicy::AudioProcess> liveAudioProcesses();
    // Streams open now (for tests: a failed start must leave none).
    int openStreamCount();

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace tollvane
