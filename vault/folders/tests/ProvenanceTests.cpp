#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "vault/folders/NoteProvenance.h"
#include "vault/folders/NoteProvenanceSidecar.h"
#include "vault/folders/ProvenanceIndex.h"
#include "vault/folders/ProvenanceMarker.h"
#include "vault/tests/VaultFixture.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace tollvane;
using vaultcrypto::VaultLockState;

namespace {

QString s(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

NoteProvenance sample()
{
    NoteProvenance p;
    p.blocks = {{0, NoteProvenance::contentHash(s("Ship it")), BlockOrigin::ai(3, 5)},
        {2, NoteProvenance::contentHash(s("mine")), BlockOrigin::typed()},
        {4, NoteProvenance::contentHash(s("?")), BlockOrigin::unknown()}};
    return p;
}

} // namespace

TEST(NoteProvenance, ContentHashIsBlindToSpacingOnly)
{
    EXPECT_EQ(NoteProvenance::contentHash(s("abc")), s("ba7816bf8f01cfea"));
    EXPECT_EQ(NoteProvenance::contentHash(s("  abc \n")), s("ba7816bf8f01cfea"));
    EXPECT_EQ(NoteProvenance::contentHash(s("Ship   the\tdraft")), NoteProvenance::contentHash(s("Ship the draft")));
    EXPECT_NE(NoteProvenance::contentHash(s("Ship the draft")), NoteProvenance::contentHash(s("Ship the graft")));
}

TEST(NoteProvenance, AttachGivesBlocksTheirOrigins)
{
    using D = NoteProvenance::DerivedLine;
    const QStringList blocks {s("---"), s(""), s("Ship   the draft"), s("Typed by me"), s("Repeat"), s("Repeat"),
        s("Repeat"), s("Merged one Merged two")};
    const QList<D> derived {{s("Ship the draft"), 1, 1}, {s("Typed by me"), 7, 7}, {s("Repeat"), 2, 3},
        {s("Repeat"), 5, 5}, {s("Merged one"), 8, 8}, {s("Merged two"), 9, 9}};
    const NoteProvenance p = NoteProvenance::attach(blocks, derived, s("  Typed   by me \n\n"));
    // The divider and blank blocks, the third repeat and the merged block get none; positions still count.
    ASSERT_EQ(p.blocks.size(), 4);
    EXPECT_EQ(
        p.blocks[0], (BlockProvenance {2, NoteProvenance::contentHash(s("Ship the draft")), BlockOrigin::ai(1, 1)}));
    EXPECT_EQ(p.blocks[1].origin, BlockOrigin::typed());
    EXPECT_EQ(p.blocks[1].blockIndex, 3);
    EXPECT_EQ(p.blocks[2].origin, BlockOrigin::ai(2, 3));
    EXPECT_EQ(p.blocks[3].origin, BlockOrigin::ai(5, 5));
    EXPECT_EQ(p.blocks[3].blockIndex, 5);
    EXPECT_FALSE(p.typedNotes);
    EXPECT_TRUE(NoteProvenance::attach(blocks, {}, {}).blocks.isEmpty());
}

TEST(NoteProvenance, JsonRoundTripAndItsRefusals)
{
    NoteProvenance p = sample();
    EXPECT_FALSE(p.toJson().contains("typedNotes"));
    EXPECT_EQ(NoteProvenance::fromJson(p.toJson()), p);
    p.typedNotes = s("my notes");
    EXPECT_EQ(NoteProvenance::fromJson(p.toJson()), p);

    const char* invalid[] = {
        "not json",
        "{}",
        R"({"blocks":[{"blockIndex":0,"contentHash":"x","origin":{"ai":{"span":[1,2]},"typed":{}}}]})",
        R"({"blocks":[{"blockIndex":0,"contentHash":"x","origin":{}}]})",
        R"({"blocks":[{"blockIndex":0,"contentHash":"x","origin":{"ai":{"span":[5,3]}}}]})",
        R"({"blocks":[{"blockIndex":0.5,"contentHash":"x","origin":{"typed":{}}}]})",
        R"({"blocks":[{"contentHash":"x","origin":{"typed":{}}}]})",
        R"({"blocks":[],"typedNotes":5})",
    };
    for (const char* json : invalid)
        EXPECT_FALSE(NoteProvenance::fromJson(QByteArray(json))) << json;
    EXPECT_EQ(NoteProvenance::fromJson(
                  R"({"blocks":[{"blockIndex":1,"contentHash":"x","extra":1,"origin":{"typed":{},"note":2}}]})")
                  ->blocks.first()
                  .origin,
        BlockOrigin::typed());
}

TEST(NoteProvenanceSidecar, LivesBesideTheNoteUnderItsStem)
{
    EXPECT_EQ(NoteProvenanceSidecar::path(s("/v/m/Standup.md")), s("/v/m/Standup.provenance.json"));
    EXPECT_EQ(NoteProvenanceSidecar::path(s("/v/m/Standup.mdlock")), s("/v/m/Standup.provenance.json"));
    EXPECT_EQ(NoteProvenanceSidecar::path(s("/v/m/Standup.MD")), s("/v/m/Standup.provenance.json"));
    EXPECT_EQ(NoteProvenanceSidecar::path(s("/v/m/notes.txt")), s("/v/m/notes.txt.provenance.json"));
}

TEST(NoteProvenanceSidecar, PlainVaultRoundTripAndDamage)
{
    test::FixtureVault v;
    const QString note = v.write(s("meetings/Standup.md"), "# Standup\n");
    EXPECT_EQ(NoteProvenanceSidecar::load(note, VaultLockState::plaintext()), NoteProvenance::empty());
    ASSERT_TRUE(NoteProvenanceSidecar::save(sample(), note, VaultLockState::plaintext()));
    EXPECT_EQ(fileBytes(v.path(s("meetings/Standup.provenance.json"))), sample().toJson());
    EXPECT_EQ(NoteProvenanceSidecar::load(note, VaultLockState::plaintext()), sample());
    // The sealed twin of the note shares the sidecar.
    EXPECT_EQ(NoteProvenanceSidecar::load(v.path(s("meetings/Standup.mdlock")), VaultLockState::plaintext()), sample());

    v.write(s("meetings/Standup.provenance.json"),
        R"({"blocks":[{"blockIndex":0,"contentHash":"x","origin":{"ai":{"span":[5,3]}}}]})");
    EXPECT_EQ(NoteProvenanceSidecar::load(note, VaultLockState::plaintext()), NoteProvenance::empty());
}

TEST(NoteProvenanceSidecar, SealedWhileEncryptedAndRefusedWhileLocked)
{
    test::FixtureVault v;
    const VaultLockState unlocked = VaultLockState::unlocked(test::testKey());
    const QString note = v.seal(s("Standup.md"), s("# Standup"), test::testKey());
    ASSERT_TRUE(NoteProvenanceSidecar::save(sample(), note, unlocked));
    const QString sidecar = v.path(s("Standup.provenance.json"));
    EXPECT_TRUE(fileBytes(sidecar).startsWith(vaultcrypto::VaultCryptoEnvelope::magic));
    EXPECT_EQ(NoteProvenanceSidecar::load(note, unlocked), sample());
    EXPECT_EQ(NoteProvenanceSidecar::load(note, VaultLockState::locked()), NoteProvenance::empty());
    EXPECT_EQ(NoteProvenanceSidecar::load(note, VaultLockState::unlocked(test::testKey(9))), NoteProvenance::empty());
    EXPECT_FALSE(NoteProvenanceSidecar::save(sample(), note, VaultLockState::locked()));

    // A sidecar written plain before the vault was encrypted still loads.
    v.write(s("Standup.provenance.json"), sample().toJson());
    EXPECT_EQ(NoteProvenanceSidecar::load(note, unlocked), sample());
}

TEST(ProvenanceMarker, StripsOneTrailingTurnMarker)
{
    struct Case {
        const char* line;
        const char* text;
        std::optional<std::pair<int, int>> span;
    } cases[] = {
        {"Ship Friday [t3]", "Ship Friday", std::pair {3, 3}},
        {"Ship Friday [t3-t5]  ", "Ship Friday", std::pair {3, 5}},
        {"Ship Friday[t12]", "Ship Friday", std::pair {12, 12}},
        {"Ship Friday [t5-t3]", "Ship Friday [t5-t3]", std::nullopt},
        {"See [link]", "See [link]", std::nullopt},
        {"See [link]  ", "See [link]  ", std::nullopt},
        {"Ship Friday [t3] [t4]", "Ship Friday", std::nullopt},
        {"Ship [t3] Friday", "Ship [t3] Friday", std::nullopt},
        {"x [T3]", "x [T3]", std::nullopt},
        {"x [t]", "x [t]", std::nullopt},
        {"x [t3-t4-t5]", "x [t3-t4-t5]", std::nullopt},
        {"x []", "x []", std::nullopt},
        {"x [t99999999999]", "x [t99999999999]", std::nullopt},
        {"x [t\xD9\xA3]", "x [t\xD9\xA3]", std::nullopt},
    };
    for (const Case& c : cases) {
        const ProvenanceMarker::StrippedLine r = ProvenanceMarker::strip(s(c.line));
        EXPECT_EQ(r.text, s(c.text)) << c.line;
        if (c.span)
            EXPECT_EQ(r.span, (ProvenanceMarker::Span {c.span->first, c.span->second})) << c.line;
        else
            EXPECT_FALSE(r.span) << c.line;
    }
    const ProvenanceMarker::Stripped text = ProvenanceMarker::stripText(s("A [t1]\nB\nC [t2-t4]"));
    EXPECT_EQ(text.text, s("A\nB\nC"));
    EXPECT_EQ(text.derived, (QList<NoteProvenance::DerivedLine> {{s("A"), 1, 1}, {s("C"), 2, 4}}));
}

TEST(ProvenanceMarker, NumbersTheTranscriptTurns)
{
    const ProvenanceMarker::TurnParser parse = [](const QString& text) {
        if (text.isEmpty())
            return QList<ProvenanceMarker::Turn> {};
        return QList<ProvenanceMarker::Turn> {{true, std::nullopt, {s("Hello"), s("there")}, 1},
            {false, std::nullopt, {s("Hi")}, 2}, {false, 2, {s("Ship Friday")}, 3}};
    };
    EXPECT_EQ(ProvenanceMarker::numberedTranscript(s("raw"), parse),
        s("[t1] Me: Hello there\n[t2] Them: Hi\n[t3] Speaker 2: Ship Friday"));
    EXPECT_EQ(ProvenanceMarker::numberedTranscript(s(""), parse), s(""));
}

TEST(ProvenanceIndex, FindsBodyRowsPastTheFrontmatterBlocks)
{
    // A stand-in for the shared block parser: one block per non-blank line.
    const ProvenanceIndex::BlockStartLines blocks = [](const QString& text) {
        QList<int> starts;
        const QStringList lines = text.split(u'\n');
        for (int i = 0; i < lines.size(); ++i)
            if (!lines[i].trimmed().isEmpty())
                starts.append(i);
        return starts;
    };
    EXPECT_EQ(ProvenanceIndex::frontmatterBlockOffset(s("Just body"), s("Just body"), blocks), 0);
    EXPECT_EQ(ProvenanceIndex::frontmatterBlockOffset(s("# T\nbody"), s("body"), blocks), 0);
    const QString raw = s("---\ntitle: A\n---\n\nFirst\nSecond");
    EXPECT_EQ(ProvenanceIndex::frontmatterBlockOffset(raw, s("First\nSecond"), blocks), 3);

    // The shared block parser's own view: the three fence and key lines, and the blank line before the body.
    EXPECT_EQ(ProvenanceIndex::frontmatterBlockOffset(s("Just body"), s("Just body")), 0);
    EXPECT_EQ(ProvenanceIndex::frontmatterBlockOffset(raw, s("First\nSecond")), 4);
    EXPECT_EQ(ProvenanceIndex::frontmatterBlockOffset(s("---\ntitle: A\n---\nFirst"), s("First")), 3);

    NoteProvenance p;
    p.blocks = {
        {3, s("h1"), BlockOrigin::ai(1, 1)}, {4, s("h2"), BlockOrigin::typed()}, {3, s("h3"), BlockOrigin::ai(2, 2)}};
    const ProvenanceIndex index(p, 3);
    EXPECT_EQ(index.rows.value(3 + 0).contentHash, s("h3"));
    EXPECT_EQ(index.rows.size(), 2);
    EXPECT_EQ(ProvenanceIndex::empty().rows.size(), 0);
}

TEST(ProvenanceGutterPlan, TooltipNamesTheTurns)
{
    EXPECT_EQ(ProvenanceGutterPlan::tooltip(4, 4), s("From the transcript, turn 4"));
    EXPECT_EQ(ProvenanceGutterPlan::tooltip(4, 6), s("From the transcript, turns 4 to 6"));
}
