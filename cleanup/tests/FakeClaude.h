#pragma once
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

namespace tollvane {
class MemoryUserDefaults;
}

namespace tollvane::test {

// A fake `claude` executable (tests/data/fake-claude.py) copied into a fresh folder, and what it recorded.
class FakeClaude {
public:
    FakeClaude();
    const QString& path() const { return m_path; }
    const QString& folder() const { return m_folder; }
    // Every line of calls.jsonl, in order.
    QList<QJsonObject> calls() const;
    QList<QJsonObject> callsOfKind(const QString& kind) const;

private:
    QString m_folder;
    QString m_path;
};

// Preferences in memory for one test, with "claudePath" pointing at `claudePath` (empty: unset).
class TestPrefs {
public:
    explicit TestPrefs(const QString& claudePath = {});
    ~TestPrefs();
    void set(const char* key, const QVariant& value);

private:
    std::shared_ptr<MemoryUserDefaults> m_defaults;
};

// Collects the application log's lines while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    // Every line written so far (waits for the log's queue).
    QStringList lines() const;
    bool contains(const QString& line) const { return lines().contains(line); }

private:
    struct State {
        std::mutex lock;
        QStringList lines;
    };
    std::shared_ptr<State> m_state;
};

} // namespace tollvane::test
