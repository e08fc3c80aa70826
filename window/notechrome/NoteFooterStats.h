#pragma once
#include "vault/VaultDoc.h"

#include <QString>
#include <functional>
#include <optional>

namespace tollvane {

// The footer's counting rules. Pure.
struct NoteFooterStats {
    static int propertiesCount(const QString& rawNoteText);
    static int backlinkCount(const QString& title, const VaultDocs& library, const std::optional<QString>& selfPath);
    static int wordCount(const QString& text);
    static int characterCount(const QString& text);
};

// The open note's backlink count, taken once per (title, path, library generation): typing costs nothing.
class NoteFooterStatsCache {
public:
    struct Key {
        QString title;
        std::optional<QString> selfPath;
        qint64 libraryGeneration = 0;
        bool operator==(const Key&) const = default;
    };
    int count(const QString& title, const std::optional<QString>& selfPath, const VaultDocs& library,
        qint64 generation);
    int scanCount() const { return m_scanCount; }

private:
    std::optional<Key> m_lastKey;
    int m_lastCount = 0;
    int m_scanCount = 0;
};

// Word and character counts of the open note, recounted now (seed, save) or after a pause in typing. The
// delayed recount runs through `schedule`, which the view backs with a main-thread timer.
class NoteWordCountCache {
public:
    static constexpr int pauseMilliseconds = 400;
    using Schedule = std::function<void(int delayMs, std::function<void()> work)>;

    explicit NoteWordCountCache(Schedule schedule) : m_schedule(std::move(schedule)) {}
    void recountNow(const QString& text);
    // `current` is read when the pause is over; `applied` runs after a delayed count changed the numbers.
    void recountLater(std::function<QString()> current, std::function<void()> applied);

    int words() const { return m_words; }
    int characters() const { return m_characters; }
    int recomputeCount() const { return m_recomputeCount; }

private:
    Schedule m_schedule;
    int m_words = 0;
    int m_characters = 0;
    int m_recomputeCount = 0;
    int m_token = 0;
};

} // namespace tollvane
