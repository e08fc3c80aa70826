#include "window/notereader/views/ReaderBlockLoader.h"

#include "reader/ReaderNoteParse.h"
#include "window/notereader/ReaderRows.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace tollvane {

ReaderBlockLoader::ReaderBlockLoader(QObject* parent)
    : QObject(parent)
{
}

const std::vector<NoteBlock>& ReaderBlockLoader::blocks() const
{
    static const std::vector<NoteBlock> none;
    return m_blocks ? *m_blocks : none;
}

void ReaderBlockLoader::request(
    const std::optional<QString>& noteID, const QString& text, const QColor& ink, const QColor& soft)
{
    LoadRequestID next {noteID, text};
    if (m_request && *m_request == next)
        return;
    m_request = std::move(next);
    loadBlocks(ink, soft);
}

void ReaderBlockLoader::loadBlocks(const QColor& ink, const QColor& soft)
{
    if (!m_request)
        return;
    const qint64 generation = m_ticket.begin();
    const std::optional<QString> noteID = m_request->noteID;
    const bool otherNote = noteID != m_lastAppliedNoteID;
    bool changedNow = false;
    if (otherNote && !m_flips.isEmpty()) {
        // Toggles open and close afresh for each note.
        m_flips.clear();
        changedNow = true;
    }
    const ReaderPayloadKey key = ReaderPayloadKey::make(noteID, m_request->text, ink, soft);
    if (const auto* hit = m_cache.lookup(key)) {
        m_blocks = *hit;
        m_lastAppliedNoteID = noteID;
        emit changed();
        return;
    }
    if (otherNote && m_blocks && !m_blocks->empty()) {
        // The previous note never shows under the new one; an edit of the same note keeps its old blocks meanwhile.
        m_blocks.reset();
        changedNow = true;
    }
    if (changedNow)
        emit changed();
    ++m_inFlight;
    ++m_parseCount;
    QPointer<ReaderBlockLoader> self(this);
    // Registered here, before find asks for the same text's blocks on this thread.
    std::shared_ptr<ReaderNoteParse::Job> job = ReaderNoteParse::job(m_request->text);
    QThreadPool::globalInstance()->start([self, generation, key, noteID, job = std::move(job)]() {
        ReaderNoteParse::Blocks parsed = job->blocks();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, key, noteID, parsed = std::move(parsed)]() mutable {
                if (self)
                    self->finishParse(generation, key, noteID, std::move(parsed));
            },
            Qt::QueuedConnection);
    });
}

void ReaderBlockLoader::finishParse(
    qint64 generation, ReaderPayloadKey key, std::optional<QString> noteID, ReaderNoteParse::Blocks blocks)
{
    --m_inFlight;
    if (!m_ticket.isCurrent(generation))
        return; // a newer load started meanwhile
    m_cache.insert(key, blocks);
    m_blocks = std::move(blocks);
    m_lastAppliedNoteID = std::move(noteID);
    emit changed();
}

void ReaderBlockLoader::toggleFlip(int ordinal)
{
    if (m_flips.contains(ordinal))
        m_flips.remove(ordinal);
    else
        m_flips.insert(ordinal);
    emit changed();
}

bool ReaderBlockLoader::applySeek(const NoteFindSeek& seek, qint64 findBlockIndexOffset)
{
    if (!m_request)
        return false;
    const auto flips = NoteReaderSeek::flipsToReveal(m_request->text, seek, findBlockIndexOffset, m_flips);
    if (!flips)
        return false;
    m_flips = *flips;
    emit changed();
    return true;
}

} // namespace tollvane
