#pragma once
#include <QDateTime>
#include <QString>
#include <optional>

namespace tollvane {

// The state of the phone import as the ingest side publishes it.
struct IngestHealthState {
    enum class Case { connected, waitingOnVault, needsAttention, icloudOff, neverConnected };
    Case kind = Case::neverConnected;
    std::optional<QDateTime> lastFiledAt; // connected
    int count = 0; // waitingOnVault: notes waiting; needsAttention: stuck notes
    std::optional<QString> reason; // needsAttention
    bool operator==(const IngestHealthState&) const = default;

    static IngestHealthState connected(std::optional<QDateTime> lastFiledAt) { return {Case::connected, lastFiledAt, 0, {}}; }
    static IngestHealthState waitingOnVault(int count) { return {Case::waitingOnVault, {}, count, {}}; }
    static IngestHealthState needsAttention(int stuck, std::optional<QString> reason)
    {
        return {Case::needsAttention, {}, stuck, std::move(reason)};
    }
    static IngestHealthState icloudOff() { return {Case::icloudOff, {}, 0, {}}; }
    static IngestHealthState neverConnected() { return {}; }
};

} // namespace tollvane
