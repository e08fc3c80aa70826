// Fuzz entry for what the providers read off the network besides the chat streams: the built-in model's manifest
// from the model server (its plan of files and the model layer's digest), and the cloud text service's answer
// figures (the body's model, attempts and durations, and its Server-Timing header). Any bytes give a value or
// nothing, never a crash; a planned file's place in the store is always "blobs/sha256-" and hexadecimal digits.
#include "cleanup/TollvaneCleanupTelemetry.h"
#include "providers/BundledLocalModel.h"
#include "providers/LocalModelDownload.h"
#include "testing/fuzz/FuzzCheck.h"

#include <QRegularExpression>
#include <cstdint>

using namespace tollvane;
using tollvane::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    static const QRegularExpression storePath(QStringLiteral("^blobs/sha256-[0-9A-Fa-f]+$"));
    if (const auto plan = DirectModelDownload::plan(bytes, QStringLiteral("manifests/m"))) {
        require(!plan->blobs.isEmpty(), "a plan has files");
        for (const auto& blob : plan->blobs) {
            require(storePath.match(blob.storeRelativePath).hasMatch(), "a planned file stays in the store");
            require(blob.expectedSize >= 0, "a planned file has a size");
        }
        require(DirectModelDownload::pendingBlobs(*plan, {}) == plan->blobs, "nothing verified leaves every file");
    }
    const auto digest = LlamaCppModelResolution::modelLayerDigest(bytes);
    require(digest == LlamaCppModelResolution::modelLayerDigest(bytes), "the model layer read two ways");

    TollvaneCleanupTelemetry telemetry = TollvaneCleanupTelemetryParse::parseBody(bytes);
    require(telemetry == TollvaneCleanupTelemetryParse::parseBody(bytes), "the answer's figures read two ways");
    telemetry.serverTiming = TollvaneCleanupTelemetryParse::parseServerTiming(bytes);
    telemetry.totalMs = telemetry.modelMs;
    telemetry.clientMs = 0;
    (void)telemetry.enrichmentSuffix();
    return 0;
}
