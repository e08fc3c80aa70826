#include "reader/ReaderNoteParse.h"

#include "markdown/NoteBlockParser.h"

#include <atomic>

namespace tollvane {

namespace {

std::mutex& keptMutex()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<ReaderNoteParse::Job>& kept()
{
    static std::shared_ptr<ReaderNoteParse::Job> job;
    return job;
}

std::atomic<int> g_parseCount {0};

} // namespace

ReaderNoteParse::Blocks ReaderNoteParse::Job::blocks()
{
    std::unique_lock lock(m_mutex);
    if (m_blocks)
        return m_blocks;
    if (m_running) {
        m_done.wait(lock, [this] { return bool(m_blocks); });
        return m_blocks;
    }
    m_running = true;
    lock.unlock();
    ++g_parseCount;
    auto parsed = std::make_shared<const std::vector<NoteBlock>>(NoteBlockParser::parse(m_text));
    lock.lock();
    m_blocks = std::move(parsed);
    m_done.notify_all();
    return m_blocks;
}

QList<QString> ReaderNoteParse::Job::visibleTexts()
{
    const Blocks parsed = blocks();
    std::lock_guard lock(m_mutex);
    if (!m_texts) {
        QList<QString> texts;
        texts.reserve(qsizetype(parsed->size()));
        for (const NoteBlock& block : *parsed)
            texts.push_back(NoteBlockParser::visibleText(block).value_or(QString()));
        m_texts = std::move(texts);
    }
    return *m_texts;
}

std::shared_ptr<ReaderNoteParse::Job> ReaderNoteParse::job(const QString& text)
{
    std::lock_guard lock(keptMutex());
    auto& job = kept();
    if (!job || job->text() != text)
        job = std::make_shared<Job>(text);
    return job;
}

int ReaderNoteParse::parseCount()
{
    return g_parseCount.load();
}

} // namespace tollvane
