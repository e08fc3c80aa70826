// A generated vault as people keep them: frontmatter with tags, wikilinks between notes, dated tasks, nested
// folders, bodies of 200 to 3,000 characters, some non-ASCII text, and one note in a hundred at about 50 KB. The same
// seed gives the same vault, byte for byte.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tollvane::scale {

struct ScaleVault {
    struct Note {
        std::string path; // relative to the vault root
        std::string text;
    };

    explicit ScaleVault(uint64_t seed = 20261228)
        : m_rng(seed)
    {
    }

    // The notes of a vault of `count`, in creation order. Titles are unique ("<Word> <word> <n>").
    std::vector<Note> notes(int count)
    {
        std::vector<std::string> titles;
        titles.reserve(size_t(count));
        for (int i = 0; i < count; ++i)
            titles.push_back(title(i));
        std::vector<Note> out;
        out.reserve(size_t(count));
        for (int i = 0; i < count; ++i)
            out.push_back({folder(i) + "/" + titles[size_t(i)] + ".md", note(i, titles)});
        return out;
    }

    // A word written into `percent` of every hundred notes, by their numbers.
    struct Marked {
        const char* word;
        int percent;
    };
    static constexpr Marked marked[] = {{"zephyrine", 10}, {"kestrel", 71}};
    static bool holds(const Marked& m, int i) { return (uint64_t(i) * 37 + 11) % 100 < uint64_t(m.percent); }
    // The notes of a vault of `count` that hold `m`'s word.
    static int holding(const Marked& m, int count)
    {
        int n = 0;
        for (int i = 0; i < count; ++i)
            n += holds(m, i) ? 1 : 0;
        return n;
    }

private:
    static constexpr const char* words[] = {"plan", "meeting", "review", "budget", "design", "launch", "customer",
        "notes", "idea", "draft", "project", "roadmap", "quarter", "team", "follow", "decision", "question", "research",
        "summary", "release", "migration", "vault", "search", "index", "sync", "phone", "call", "email", "report",
        "weekly", "garden", "recipe", "travel", "invoice", "hiring", "lecture"};
    static constexpr const char* foreign[] = {"café", "naïve", "Ärger", "façade", "søknad", "日本語", "проект",
        "μέτρο", "مشروع", "straße", "crème brûlée", "zürich"};
    static constexpr const char* tops[] = {"Projects", "Meetings", "Journal", "Ideas", "Reading", "Archive", "Work",
        "Home", "People", "Research"};
    static constexpr const char* tagWords[] = {"work", "home", "idea", "todo", "reading", "people", "finance",
        "health", "travel", "writing", "research", "cooking", "music", "code", "design", "family", "urgent", "later"};

    template<typename T, size_t N> const char* pick(const T (&list)[N]) { return list[m_rng() % N]; }
    std::string word() { return pick(words); }

    std::string title(int i)
    {
        std::string t = word();
        t[0] = char(std::toupper(static_cast<unsigned char>(t[0])));
        return t + " " + word() + " " + std::to_string(i);
    }
    std::string folder(int i)
    {
        // Ten top folders, each with up to 20 subfolders, some of them a level deeper.
        const uint64_t r = m_rng();
        // Appended piece by piece: GCC 12 reads a literal put before a temporary string as a copy without bound.
        std::string f = tops[r % 10];
        if (r / 10 % 4 != 0) {
            f += '/';
            f += words[r / 40 % 20];
            f += ' ';
            f += std::to_string(r / 800 % 20);
        }
        if (r / 16000 % 5 == 0) {
            f += '/';
            f += std::to_string(2020 + i % 6);
        }
        return f;
    }
    std::string sentence()
    {
        const int n = 6 + int(m_rng() % 10);
        std::string s;
        for (int w = 0; w < n; ++w) {
            s += w ? " " : "";
            s += m_rng() % 25 == 0 ? pick(foreign) : word();
        }
        s[0] = char(std::toupper(static_cast<unsigned char>(s[0])));
        return s + ". ";
    }

    std::string note(int i, const std::vector<std::string>& titles)
    {
        std::string text = "---\ntitle: " + titles[size_t(i)] + "\n";
        text += "created: 202" + std::to_string(i % 6) + "-" + two(1 + int(m_rng() % 12)) + "-"
            + two(1 + int(m_rng() % 28)) + "T" + two(int(m_rng() % 24)) + ":" + two(int(m_rng() % 60)) + ":00Z\n";
        text += "tags: [" + std::string(pick(tagWords));
        for (uint64_t t = m_rng() % 3; t > 0; --t)
            text += ", " + std::string(pick(tagWords));
        text += "]\n---\n";
        // 200 to 3,000 characters of body; one note in a hundred about 50 KB.
        const size_t target = m_rng() % 100 == 0 ? 50000 : 200 + m_rng() % 2800;
        const size_t start = text.size();
        while (text.size() - start < target) {
            const uint64_t kind = m_rng() % 10;
            if (kind == 0 && i > 0)
                text += "See [[" + titles[size_t(m_rng() % uint64_t(i))] + "]] for the background. ";
            else if (kind == 1)
                text += "\n- [ ] " + sentence() + "due 2026-" + two(1 + int(m_rng() % 12)) + "-"
                    + two(1 + int(m_rng() % 28)) + "\n";
            else if (kind == 2)
                text += "\n## " + word() + " " + word() + "\n";
            else if (kind == 3)
                text += "\n\n";
            else
                text += sentence();
        }
        // Two words in a share of the notes each, decided by the note's number alone (no draw: the rest of the vault
        // stays as the seed makes it): a search for either lists that share of the vault.
        for (const Marked& m : marked)
            if (holds(m, i))
                text += std::string(" ") + m.word + " sighted.";
        return text + "\n";
    }
    // Two digits, for the dates' fields (0 to 99).
    static std::string two(int n) { return {char('0' + n / 10), char('0' + n % 10)}; }

    std::mt19937_64 m_rng;
};

} // namespace tollvane::scale
