#pragma once
#include "markdown/NoteBlock.h"

#include <QList>
#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tollvane {

// One parse of a note's text shared by the reader's loader, which parses off the main thread, and find's blocks,
// which want the same parse on the main thread at once: whichever asks first parses, the other waits for it or
// takes its result. Only the last text asked for is kept. Thread-safe.
class ReaderNoteParse {
public:
    using Blocks = std::shared_ptr<const std::vector<NoteBlock>>;

    class Job {
    public:
        explicit Job(QString text)
            : m_text(std::move(text))
        {
        }
        const QString& text() const { return m_text; }
        // The blocks of the text, parsed here unless another thread parses or parsed them.
        Blocks blocks();
        // Each block's searchable text, made once.
        QList<QString> visibleTexts();

    private:
        QString m_text;
        std::mutex m_mutex;
        std::condition_variable m_done;
        bool m_running = false;
        Blocks m_blocks;
        std::optional<QList<QString>> m_texts;
    };

    // The job for `text`: the kept one when it is for the same text, else a new one kept in its place.
    static std::shared_ptr<Job> job(const QString& text);
    static Blocks blocks(const QString& text) { return job(text)->blocks(); }
    // How many parses ran, for tests.
    static int parseCount();
};

} // namespace tollvane
