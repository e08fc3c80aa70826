#include "platform/fswatch/tests/FakeFileWatcher.h"

namespace tollvane {

bool FakeFileWatcher::start(const QString& root, double, Callback callback)
{
    ++m_starts;
    m_root = root;
    m_callback = std::move(callback);
    return true;
}

void FakeFileWatcher::stop()
{
    m_callback = nullptr;
}

void FakeFileWatcher::deliver(const FileEventBatch& batch)
{
    if (m_callback)
        m_callback(batch);
}

} // namespace tollvane
