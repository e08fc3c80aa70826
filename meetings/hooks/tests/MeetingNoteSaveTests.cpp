#include "meetings/attribution/MeetingTranscriptSplit.h"
#include "testing/TestEnv.h"
#include "vault/notes/NoteEditWrite.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool writeAll(const QString& path, const QString& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toUtf8()) >= 0;
}

const QString kBody = QStringLiteral("Summary\n\n## Transcript\n\nMe: we ship\nThem: on Friday\n");

} // namespace

// The note page saves its edited notes joined with the tail it set apart when the note opened. A transcript
// appended or polished on disk meanwhile must not be overwritten by that older tail: the save compares the whole
// body, tail included, with the one it opened.
TEST(MeetingNoteSave, NeverWritesAnOlderTranscriptTailOverOneChangedOnDisk)
{
    const QString vault = test::makeTempDir(QStringLiteral("vault"));
    const QString path = vault + QStringLiteral("/Standup.md");
    ASSERT_TRUE(writeAll(path, kBody));
    const MeetingTranscriptSplit::Parts opened = MeetingTranscriptSplit::split(kBody);
    ASSERT_TRUE(opened.tail);

    const QString appended = kBody + QStringLiteral("Me: and one more thing\n");
    ASSERT_TRUE(writeAll(path, appended));
    const QString draft = MeetingTranscriptSplit::join(opened.notes + QStringLiteral(" edited"), *opened.tail);
    EXPECT_EQ(NoteEditWrite::write(draft, {}, {}, path, path, vault, kBody), NoteEditWrite::Outcome::externalConflict);
    EXPECT_EQ(readAll(path), appended);

    // Against an unchanged file the same save writes the notes and gives the transcript back as it stood.
    ASSERT_TRUE(writeAll(path, kBody));
    ASSERT_EQ(NoteEditWrite::write(draft, {}, {}, path, path, vault, kBody), NoteEditWrite::Outcome::written);
    EXPECT_TRUE(
        readAll(path).endsWith(QStringLiteral("Summary edited\n\n## Transcript\n\nMe: we ship\nThem: on Friday\n")))
        << readAll(path).toStdString();
}
