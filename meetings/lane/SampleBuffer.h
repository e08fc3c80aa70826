#pragma once
#include <QtGlobal>
#include <mutex>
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
    // is held stays for the drain.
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

private:
    mutable std::mutex m_mutex;
    std::vector<float> m_samples;
    bool m_closed = false;
};

} // namespace tollvane
