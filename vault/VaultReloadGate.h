#pragma once
#include "vault/VaultFingerprint.h"
#include "vault/VaultIncrementalScan.h"

#include <QFuture>
#include <functional>
#include <optional>

namespace tollvane {

// One per window model, main thread only: the fingerprint of what the window shows and the memo of the last
// applied incremental scan. The owner stores both after each applied scan and clears them without a vault root.
class VaultReloadGate {
public:
    using Capture = std::function<std::optional<VaultFingerprint::Summary>()>; // any thread

    const std::optional<VaultFingerprint>& last() const { return m_last; }
    void setLast(std::optional<VaultFingerprint> fingerprint) { m_last = std::move(fingerprint); }
    const std::optional<VaultScanMemo>& scanMemo() const { return m_scanMemo; }
    void setScanMemo(std::optional<VaultScanMemo> memo) { m_scanMemo = std::move(memo); }

    // Captures a summary off the main thread and calls `reload` (on the main thread) when it differs from that of
    // `last` as it was at the call; no stored fingerprint or a failed capture count as changed. The future says
    // whether it did.
    QFuture<bool> reloadIfChanged(Capture capture, std::function<void()> reload) const;

    // After own saves: fresh entries of the written files replace or join the stored ones, and the stored change
    // sequence moves to `sequence`, so the writes do not look like outside changes. Nothing without a fingerprint.
    void patch(const QList<VaultFingerprint::Entry>& entries, qint64 sequence);

private:
    std::optional<VaultFingerprint> m_last;
    std::optional<VaultScanMemo> m_scanMemo;
};

// Applies reload results in order: a result is applied only when no newer reload has shown its own. Main thread.
struct VaultReloadSequence {
    qint64 issued = 0;
    qint64 published = 0;

    // A reload starts: its ticket.
    qint64 issue() { return ++issued; }
    // Whether the result of `ticket` may be applied; when it may, it counts as shown.
    bool claim(qint64 ticket)
    {
        if (published >= ticket)
            return false;
        published = ticket;
        return true;
    }
};

} // namespace tollvane
