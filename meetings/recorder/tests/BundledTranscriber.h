#pragma once
#include "platform/recognizer/PocketsphinxRecognizer.h"
#include "speech/Transcriber.h"

#include <memory>

namespace tollvane::test {

// The recognizer the application ships behind a transcriber that reports nowhere, its small model loaded: what the
// recorder's speech tests decode with. None when the model does not load.
inline std::unique_ptr<Transcriber> bundledTranscriber()
{
    TranscriberBackends backends;
    backends.bundled = std::make_shared<PocketsphinxRecognizer>();
    auto transcriber = std::make_unique<Transcriber>(std::move(backends), nullptr,
        TranscriberSinks {[](const QString&) {}, [](ErrorArea, const QString&, const QString&) {},
            [](const QString&, const QString&) {}});
    if (!transcriber->ensureLoaded(QStringLiteral("small.en")).has_value())
        return nullptr;
    return transcriber;
}

} // namespace tollvane::test
