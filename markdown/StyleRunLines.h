#pragma once
#include "markdown/StyleRun.h"

#include <QSet>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tollvane {

namespace MarkdownEditorStyle {

struct StyleRunStorage {
    std::vector<StyleRun> runs;
    std::vector<int> offsets {0}; // line i's runs are runs[offsets[i], offsets[i + 1])
};

// The style runs of a text, one list per line, stored flat. Copies share their storage (a pass's result and
// the cache's record of it are one allocation); a builder writes a fresh one.
class StyleRunLines {
public:
    StyleRunLines();

    int lineCount() const { return int(m_storage->offsets.size()) - 1; }
    std::span<const StyleRun> line(int i) const
    {
        const auto& s = *m_storage;
        return {s.runs.data() + s.offsets[size_t(i)], size_t(s.offsets[size_t(i) + 1] - s.offsets[size_t(i)])};
    }
    std::span<const StyleRun> operator[](int i) const { return line(i); }
    int runCount() const { return int(m_storage->runs.size()); }

    // New runs for some lines, gathered flat; a later entry for a line replaces an earlier one.
    class Replacements {
    public:
        void set(int line, std::span<const StyleRun> runs);
        void set(int line, const StyleRun& run) { set(line, std::span<const StyleRun>(&run, 1)); }
        // Appends runs to the entry being built for `line` (begin with `begin(line)`).
        void begin(int line);
        void append(const StyleRun& run) { m_runs.push_back(run); }
        bool empty() const { return m_entries.empty(); }

    private:
        friend class StyleRunLines;
        struct Entry {
            int line;
            int order;
            int from;
        };
        std::vector<Entry> m_entries;
        std::vector<StyleRun> m_runs;
    };

    // A copy with the runs of some lines replaced.
    StyleRunLines replacingLines(const Replacements& replacements) const;

    // A copy where line i's runs are moved by `lineShift[i]` UTF-16 units, except the lines of `replaced`
    // (ascending by line), which take the runs given. `lineShift` holds one entry per line.
    StyleRunLines movedReplacing(
        std::span<const int> lineShift, const std::vector<std::pair<int, std::vector<StyleRun>>>& replaced) const;

    // The same as taking `movedReplacing`, done in place when no other copy shares the storage (then only the
    // moved runs are touched, nothing is allocated).
    void moveReplacing(
        std::span<const int> lineShift, const std::vector<std::pair<int, std::vector<StyleRun>>>& replaced);

    // Every line's runs as separate lists, for tests and small callers.
    std::vector<std::vector<StyleRun>> toVectors() const;

    bool operator==(const StyleRunLines& other) const
    {
        return m_storage == other.m_storage
            || (m_storage->runs == other.m_storage->runs && m_storage->offsets == other.m_storage->offsets);
    }

    class Builder {
    public:
        void reserve(int lines, int runs);
        void add(const StyleRun& run) { m_storage->runs.push_back(run); }
        void add(std::span<const StyleRun> runs)
        {
            m_storage->runs.insert(m_storage->runs.end(), runs.begin(), runs.end());
        }
        // Closes the current line (its runs are those added since the last call).
        void endLine() { m_storage->offsets.push_back(int(m_storage->runs.size())); }
        StyleRunLines finish();

    private:
        std::shared_ptr<StyleRunStorage> m_storage = makeStorage();
        static std::shared_ptr<StyleRunStorage> makeStorage();
    };

private:
    friend class Builder;
    explicit StyleRunLines(std::shared_ptr<const StyleRunStorage> storage);
    std::shared_ptr<const StyleRunStorage> m_storage;
};

// The lines a per-line pass visits, ascending: the restricted ones, or every line 0 ..< lineCount.
std::vector<int> linesToVisit(int lineCount, const std::optional<QSet<int>>& restrictToLines);

} // namespace MarkdownEditorStyle

} // namespace tollvane
