#pragma once
#include <QtGlobal>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace tollvane {

// The samples of one meeting lane (16 kHz mono float, oldest first) between the capture thread that appends and
// the recorder that peeks and drains. No cap: the recorder's drain cadence bounds it. Every call takes m_mutex for
// the array operation only, so any thread may call any member.
class SampleBuffer {
public:
    // Dropped while the buffer is closed.
    void append(std::span<const float> samples);
    // From here on appends are dropped (a pause or stop takes no sample after its click), until `reopen`; what
    // is held stays for the drain, and `drainBeforeClose` takes only that even once the buffer is open again.
    void close();
    void reopen();
    qsizetype count() const;
    // The last n samples (all of them when n is not below count); nothing is removed.
    std::vector<float> peekTail(qsizetype n) const;
    // The samples from index `from` (clamped) to the end, and the count they end at, in one look.
    std::vector<float> peekFrom(qsizetype from, qsizetype* end) const;
    // The largest absolute value among the last n samples, without a copy; 0 when empty.
    float tailPeak(qsizetype n) const;
    // Everything held, leaving the buffer empty: the array is handed over, not copied.
    std::vector<float> drainNew();
    // What was held at the last `close` (all when none is pending): a Resume may reopen the buffer while the
    // pause's drain still waits, and what is said after it belongs to the next chunk.
    std::vector<float> drainBeforeClose();

private:
    mutable std::mutex m_mutex;
    std::vector<float> m_samples;
    bool m_closed = false;
    std::optional<size_t> m_closedAt;
};

} // namespace tollvane
