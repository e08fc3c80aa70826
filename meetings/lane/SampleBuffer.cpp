#include "meetings/lane/SampleBuffer.h"

#include <algorithm>
#include <cmath>

namespace tollvane {

void SampleBuffer::append(std::span<const float> samples)
{
    std::lock_guard lock(m_mutex);
    if (!m_closed)
        m_samples.insert(m_samples.end(), samples.begin(), samples.end());
}

void SampleBuffer::close()
{
    std::lock_guard lock(m_mutex);
    if (!m_closed)
        m_closedAt = m_samples.size();
    m_closed = true;
}

void SampleBuffer::reopen()
{
    std::lock_guard lock(m_mutex);
    m_closed = false;
}

qsizetype SampleBuffer::count() const
{
    std::lock_guard lock(m_mutex);
    return qsizetype(m_samples.size());
}

std::vector<float> SampleBuffer::peekTail(qsizetype n) const
{
    std::lock_guard lock(m_mutex);
    const size_t take = std::min(m_samples.size(), size_t(std::max<qsizetype>(n, 0)));
    return {m_samples.end() - qsizetype(take), m_samples.end()};
}

std::vector<float> SampleBuffer::peekFrom(qsizetype from, qsizetype* end) const
{
    std::lock_guard lock(m_mutex);
    const size_t start = std::min(m_samples.size(), size_t(std::max<qsizetype>(from, 0)));
    *end = qsizetype(m_samples.size());
    return {m_samples.begin() + qsizetype(start), m_samples.end()};
}

float SampleBuffer::tailPeak(qsizetype n) const
{
    std::lock_guard lock(m_mutex);
    const size_t take = std::min(m_samples.size(), size_t(std::max<qsizetype>(n, 0)));
    float peak = 0;
    for (auto it = m_samples.end() - qsizetype(take); it != m_samples.end(); ++it)
        peak = std::max(peak, std::fabs(*it));
    return peak;
}

std::vector<float> SampleBuffer::drainNew()
{
    std::vector<float> out;
    {
        std::lock_guard lock(m_mutex);
        out.swap(m_samples);
        m_closedAt.reset();
    }
    return out;
}

std::vector<float> SampleBuffer::drainBeforeClose()
{
    std::vector<float> out;
    std::lock_guard lock(m_mutex);
    if (!m_closedAt || *m_closedAt >= m_samples.size()) {
        out.swap(m_samples);
    } else {
        out.assign(m_samples.begin(), m_samples.begin() + qsizetype(*m_closedAt));
        m_samples.erase(m_samples.begin(), m_samples.begin() + qsizetype(*m_closedAt));
    }
    m_closedAt.reset();
    return out;
}

} // namespace tollvane
