#pragma once
#include "speech/WhisperModel.h"

#include <QList>
#include <optional>

namespace tollvane {

// The fixed catalog of Whisper models and the lookups made from it. Pure; any thread.
struct ModelCatalog {
    static const QList<WhisperModel>& all();
    // Exact, case-sensitive match of the identifier.
    static std::optional<WhisperModel> model(const QString& id);
    // The entries that ship with the application, in catalog order.
    static QList<WhisperModel> offered();
    // The first entry of the multilingual tier; none in this catalog.
    static std::optional<WhisperModel> multilingualRecommended();
};

struct HardwareProfile {
    double physicalMemoryGiB = 0;
    int performanceCores = 0;
};

// The machine's memory and core count, read once per process.
struct Hardware {
    static const HardwareProfile& cached();
    static int probeCount();

private:
    static int performanceCoreCount();
};

} // namespace tollvane
