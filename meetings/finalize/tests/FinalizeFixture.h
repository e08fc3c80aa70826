#pragma once
#include "diagnostics/MarrowbeckLog.h"
#include "meetings/finalize/MeetingFinalizer.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>
#include <mutex>

namespace tollvane::test {

// The "[area.code] message" reports that reach the application log while it lives.
class ReportLog {
public:
    ReportLog()
    {
        MarrowbeckLog::setSystemLogEcho([this](const QString& line) {
            std::lock_guard lock(m_mutex);
            m_lines << line;
        });
    }
    ~ReportLog() { MarrowbeckLog::setSystemLogEcho({}); }
    QStringList lines()
    {
        MarrowbeckLog::flush();
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    QStringList codes()
    {
        static const QRegularExpression pattern(QStringLiteral("^\\[([a-z]+)\\.([a-z0-9_]+)\\] "));
        QStringList codes;
        for (const QString& line : lines())
            if (const auto match = pattern.match(line); match.hasMatch())
                codes << match.captured(1) + u'.' + match.captured(2);
        return codes;
    }

private:
    std::mutex m_mutex;
    QStringList m_lines;
};

inline QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

inline void writeText(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text.toUtf8());
}

// A real temporary vault and a finalizer over it whose structuring answers from a script.
struct FinalizeFixture {
    QString vault = makeTempDir(QStringLiteral("meeting-vault"));
    QDateTime at = QDateTime(QDate(2025, 3, 4), QTime(16, 5, 9), QTimeZone::systemTimeZone());
    std::optional<MeetingNote> reply;
    int structureCalls = 0;
    int polishCalls = 0;

    MeetingFinalizer finalizer()
    {
        MeetingFinalizer f;
        f.vaultRoot = vault;
        f.structure = [this](const QString&, const QStringList&, const QStringList&) {
            ++structureCalls;
            return reply;
        };
        f.polish = [this](const QString& transcript) {
            ++polishCalls;
            return MeetingTranscriptPolish::Result {transcript, transcript, false, 0};
        };
        f.now = [this] { return at; };
        return f;
    }

    static MeetingNote modelNote(const QString& title, const QString& summary = QStringLiteral("They agreed."))
    {
        MeetingNote note;
        note.title = title;
        note.summary = summary;
        note.tags = QStringList {QStringLiteral("planning")};
        return note;
    }

    QString meetings() const { return QDir(vault).filePath(QStringLiteral("meetings")); }
    QString meetingFile(const QString& stem) const { return QDir(meetings()).filePath(stem + QStringLiteral(".md")); }
    QString journal() const { return readText(QDir(vault).filePath(QStringLiteral("journal/2025-03-04.md"))); }
    QStringList meetingFiles() const { return QDir(meetings()).entryList(QDir::Files, QDir::Name); }
};

} // namespace tollvane::test
