#include "markdown/NoteBlockParser.h"
#include "meetings/session/ActionItemReviewContext.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "vault/folders/NoteProvenanceSidecar.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

using ReviewQuote = ActionItemReview::Quote;
using QuoteSpeaker = ActionItemReview::Quote::Speaker;

const QString kReviewLine = QStringLiteral("- [ ] Send the deck 📅 2025-03-01 @me");

QString reviewNoteBody(const QString& transcript)
{
    return QStringLiteral("## Action Items\n\n") + kReviewLine + QStringLiteral("\n\n## Transcript\n\n") + transcript;
}

NoteProvenance reviewProvenance(BlockOrigin origin)
{
    // The hash is of the line's visible text, as the finalizer stored it.
    const std::optional<QString> visible = NoteBlockParser::visibleText(NoteBlockParser::parse(kReviewLine).front());
    return {{{1, NoteProvenance::contentHash(visible.value_or(QString())), origin}}, {}};
}

} // namespace

TEST(ActionItemReviewContext, QuotesTheFirstTwoTurnsOfTheSpanThatCarryText)
{
    const QString transcript
        = QStringLiteral("Me: hello\nThem: can you send the deck\nMe: \nThem: by friday\nMe: sure");
    const QString longTurn = QString(300, u'a');
    struct Case {
        const char* name;
        BlockOrigin origin;
        QString transcript;
        std::optional<QList<ReviewQuote>> quotes;
    };
    const QList<Case> cases {
        {"span 1..4 skips the empty turn and stops at two", BlockOrigin::ai(1, 4), transcript,
            QList<ReviewQuote> {{QuoteSpeaker::them, "can you send the deck"}, {QuoteSpeaker::them, "by friday"}}},
        {"a one-turn span", BlockOrigin::ai(4, 4), transcript, QList<ReviewQuote> {{QuoteSpeaker::me, "sure"}}},
        {"typed blocks have no turns", BlockOrigin::typed(), transcript, std::nullopt},
        {"a span past the transcript", BlockOrigin::ai(9, 12), transcript, std::nullopt},
        {"long turns are cut to 280", BlockOrigin::ai(0, 0), QStringLiteral("Them: ") + longTurn,
            QList<ReviewQuote> {{QuoteSpeaker::them, QString(279, u'a') + QStringLiteral("…")}}},
        {"280 characters stay whole", BlockOrigin::ai(0, 0), QStringLiteral("Them: ") + QString(280, u'b'),
            QList<ReviewQuote> {{QuoteSpeaker::them, QString(280, u'b')}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ActionItemReviewContext::quotes(
                      QStringLiteral("  ") + kReviewLine, reviewProvenance(c.origin), reviewNoteBody(c.transcript)),
            c.quotes)
            << c.name;
    EXPECT_EQ(ActionItemReviewContext::quotes(kReviewLine, reviewProvenance(BlockOrigin::ai(1, 2)),
                  QStringLiteral("## Action Items\n\n") + kReviewLine),
        std::nullopt)
        << "no transcript section";
}

TEST(ActionItemReviewContext, ReadsTheNoteAndItsSidecarFromDisk)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString note = QDir(dir.path()).filePath(QStringLiteral("Standup.md"));
    QFile file(note);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        (QStringLiteral("---\ntitle: Standup\n---\n\n") + reviewNoteBody(QStringLiteral("Them: the deck"))).toUtf8());
    file.close();
    EXPECT_EQ(ActionItemReviewContext::load(note, kReviewLine), std::nullopt) << "no sidecar, no quotes";
    ASSERT_TRUE(NoteProvenanceSidecar::save(
        reviewProvenance(BlockOrigin::ai(0, 0)), note, vaultcrypto::VaultCryptoSession::current()));
    EXPECT_EQ(
        ActionItemReviewContext::load(note, kReviewLine), (QList<ReviewQuote> {{QuoteSpeaker::them, "the deck"}}));
    EXPECT_EQ(ActionItemReviewContext::load(QDir(dir.path()).filePath("Gone.md"), kReviewLine), std::nullopt);
}
