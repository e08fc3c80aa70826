#include "meetings/hooks/MeetingTranscriptHooks.h"
#include "reader/NoteFind.h"
#include "vault/folders/ProvenanceMarker.h"
#include "vault/notes/NoteOpenBreadcrumb.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

const QString kMeeting = QStringLiteral("Summary of the call\n\n## Transcript\n\nMe: We ship the importer\nMe: on "
                                        "Friday.\r\nThem: Fine by me.\nSpeaker 2: And the café list?\n");

} // namespace

// Once installed, the layers below read a meeting note's transcript by speaker turns.
TEST(MeetingTranscriptHooks, InstalledHooksReadTranscriptsByTurns)
{
    MeetingTranscriptHooks::install();

    // The head reads as the reader's blocks; the transcript as one block per run of a speaker.
    const QList<QString> blocks = ReaderFindBlocks::resolve(kMeeting, true);
    ASSERT_GE(blocks.size(), 3);
    EXPECT_EQ(blocks.first(), QStringLiteral("Summary of the call"));
    EXPECT_EQ(blocks.mid(blocks.size() - 2),
        QList<QString>(
            {QStringLiteral("We ship the importer on Friday."), QStringLiteral("Fine by me. And the café list?")}));
    const NoteFindModel find(blocks, QStringLiteral("cafe"));
    ASSERT_EQ(find.matches().size(), 1);
    EXPECT_EQ(find.matches()[0].blockIndex, blocks.size() - 1);

    const auto parsers = NoteOpenBreadcrumb::installedParsers();
    EXPECT_EQ(NoteOpenBreadcrumb::kind(QStringLiteral("meetings"), kMeeting, parsers),
        NoteOpenBreadcrumb::Kind::meetingBubbles);
    EXPECT_EQ(NoteOpenBreadcrumb::kind(QStringLiteral("meetings"), QStringLiteral("a\n## Transcript\nwords"), parsers),
        NoteOpenBreadcrumb::Kind::meetingPlain);

    EXPECT_EQ(ProvenanceMarker::numberedTranscript(QStringLiteral("Me: a\nSpeaker 2: b\nThem: c")),
        QStringLiteral("[t0] Me: a\n[t1] Speaker 2: b\n[t2] Them: c"));
    EXPECT_EQ(ProvenanceMarker::numberedTranscript(QStringLiteral("no turns")), QStringLiteral("no turns"));
}
