#pragma once
#include <QSet>
#include <QStringList>
#include <mutex>
#include <optional>

namespace tollvane {

// Short values that repeat across a vault (its tags, people, projects, and their folded forms): each distinct one
// is kept once, for the life of the program, and shared by every record naming it rather than copied per record.
// Bounded: values longer than `MaxSize`, and any past the count limit, are handed back as given. Safe on any thread.
template<typename Text, qsizetype MaxSize = 64>
class SharedValues {
public:
    static SharedValues& process()
    {
        static SharedValues* values = new SharedValues; // kept to the end, as the records sharing its texts
        return *values;
    }

    Text shared(const Text& value)
    {
        if (value.isEmpty() || value.size() > MaxSize)
            return value;
        std::lock_guard lock(m_mutex);
        if (const auto it = m_values.constFind(value); it != m_values.constEnd())
            return *it;
        if (m_values.size() < maxValues)
            m_values.insert(value);
        return value;
    }
    std::optional<Text> shared(const std::optional<Text>& value)
    {
        return value ? std::optional<Text>(shared(*value)) : std::nullopt;
    }
    QList<Text> shared(QList<Text> values)
    {
        for (Text& v : values)
            v = shared(v);
        return values;
    }

private:
    static constexpr qsizetype maxValues = 65536;
    std::mutex m_mutex;
    QSet<Text> m_values;
};

} // namespace tollvane
