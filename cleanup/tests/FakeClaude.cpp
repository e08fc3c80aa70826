#include "cleanup/tests/FakeClaude.h"
#include "diagnostics/MarrowbeckLog.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "testing/TestEnv.h"

#include <QFile>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <mutex>

namespace tollvane::test {

namespace {

// The script is written once, before any test starts a thread: a child forked elsewhere while the file is still
// open for writing would make its exec fail with "Text file busy".
const QString& sharedScript()
{
    static QString path;
    static std::once_flag once;
    std::call_once(once, [] {
        path = makeTempDir(QStringLiteral("fake-claude-script")) + QStringLiteral("/fake-claude.py");
        QFile::copy(sourcePath(QStringLiteral("cleanup/tests/data/fake-claude.py")), path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    });
    return path;
}

class FakeClaudeScript : public ::testing::Environment {
public:
    void SetUp() override { sharedScript(); }
};

[[maybe_unused]] const auto* const g_script = ::testing::AddGlobalTestEnvironment(new FakeClaudeScript);

} // namespace

// Each fake is a link in a folder of its own; the script records its calls beside the link.
FakeClaude::FakeClaude()
    : m_folder(makeTempDir(QStringLiteral("fake-claude")))
    , m_path(m_folder + QStringLiteral("/claude"))
{
    QFile::link(sharedScript(), m_path);
}

QList<QJsonObject> FakeClaude::calls() const
{
    QList<QJsonObject> calls;
    QFile file(m_folder + QStringLiteral("/calls.jsonl"));
    if (!file.open(QIODevice::ReadOnly))
        return calls;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty())
            calls.append(QJsonDocument::fromJson(line).object());
    return calls;
}

QList<QJsonObject> FakeClaude::callsOfKind(const QString& kind) const
{
    QList<QJsonObject> matching;
    for (const QJsonObject& call : calls())
        if (call.value(QStringLiteral("kind")).toString() == kind)
            matching.append(call);
    return matching;
}

TestPrefs::TestPrefs(const QString& claudePath)
    : m_defaults(std::make_shared<MemoryUserDefaults>())
{
    UserDefaults::setStandard(m_defaults);
    if (!claudePath.isEmpty())
        set("claudePath", claudePath);
}

TestPrefs::~TestPrefs()
{
    UserDefaults::setStandard(nullptr);
}

void TestPrefs::set(const char* key, const QVariant& value)
{
    m_defaults->set(QString::fromLatin1(key), value);
}

LogCapture::LogCapture()
    : m_state(std::make_shared<State>())
{
    MarrowbeckLog::setSystemLogEcho([state = m_state](const QString& message) {
        std::lock_guard lock(state->lock);
        state->lines.append(message);
    });
}

LogCapture::~LogCapture()
{
    MarrowbeckLog::flush();
    MarrowbeckLog::setSystemLogEcho({});
}

QStringList LogCapture::lines() const
{
    MarrowbeckLog::flush();
    std::lock_guard lock(m_state->lock);
    return m_state->lines;
}

} // namespace tollvane::test
