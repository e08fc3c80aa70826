#include "foundation/MainThread.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "vault/VaultChangeSequence.h"
#include "vault/folders/NoteStatus.h"
#include "vault/folders/NoteStatusFrontmatter.h"
#include "vault/folders/NoteStatusPane.h"
#include "vault/folders/NoteStatusRail.h"
#include "vault/folders/NoteStatusRewrite.h"
#include "vault/folders/NoteStatusStore.h"
#include "vault/folders/StoredDefaultsData.h"
#include "vault/tests/VaultFixture.h"

#include <QFile>
#include <QJsonDocument>
#include <QThread>
#include <gtest/gtest.h>

using namespace tollvane;
using vaultcrypto::VaultLockState;

namespace {

QString s(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

NoteStatuses added(NoteStatuses list, const QString& name, NoteStatusColor color = NoteStatusColor::gray)
{
    const NoteStatusListResult r = NoteStatusList::add(name, color, list);
    EXPECT_TRUE(r.isOk()) << qPrintable(name);
    return r.isOk() ? r.value() : list;
}

NoteStatusRefusal::Case refusalOf(const NoteStatusListResult& r)
{
    EXPECT_FALSE(r.isOk());
    return r.isOk() ? NoteStatusRefusal::Case::empty : r.error().kind;
}

QByteArray storedJson(const char* statuses, int version = 1)
{
    return QStringLiteral("{\"v\":%1,\"statuses\":%2}").arg(version).arg(QString::fromUtf8(statuses)).toUtf8();
}

} // namespace

TEST(NoteStatusList, CleansNamesAndMakesTheirIdentifiers)
{
    struct Case {
        const char* raw;
        const char* cleaned;
        const char* id;
    } cases[] = {
        {"  Waiting   on\treview ", "Waiting on review", "waiting-on-review"},
        {"Say \"hi\"", "Say 'hi'", "say-hi"},
        {"In progress!", "In progress!", "in-progress"},
        {"\xC3\x9C"
         "ber",
            "\xC3\x9C"
            "ber",
            "ber"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC", "status"},
        {"a\x01"
         "b\nc",
            "ab c", "ab-c"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NoteStatusList::cleanName(s(c.raw)), s(c.cleaned)) << c.raw;
        EXPECT_EQ(NoteStatusList::makeID(s(c.cleaned), {}), s(c.id)) << c.raw;
    }
}

TEST(NoteStatusList, IdentifiersStayUniqueWithinFortyCharacters)
{
    NoteStatuses list = added({}, s("Alpha beta"));
    list = added(list, s("Alpha, beta"));
    EXPECT_EQ(list[0].id, s("alpha-beta"));
    EXPECT_EQ(list[1].id, s("alpha-beta-2"));

    const QString shared40 = QString(40, u'a');
    list = added({}, shared40 + s("bbbbb"));
    list = added(list, shared40 + s("ccccc"));
    EXPECT_EQ(list[0].id, shared40);
    EXPECT_EQ(list[1].id, QString(38, u'a') + s("-2"));

    // An identifier outlives its first name.
    list = NoteStatusList::rename(s("done"), s("Finished"), NoteStatusList::defaults()).value();
    list = added(list, s("Done"));
    EXPECT_EQ(list.last().id, s("done-2"));
}

TEST(NoteStatusList, AddRefusesInItsOrder)
{
    using C = NoteStatusRefusal::Case;
    const NoteStatuses defaults = NoteStatusList::defaults();
    EXPECT_EQ(refusalOf(NoteStatusList::add(s("   "), NoteStatusColor::gray, defaults)), C::empty);
    for (const char* reserved : {"None", " NO STATUS ", "no status"}) {
        const NoteStatusListResult r = NoteStatusList::add(s(reserved), NoteStatusColor::gray, defaults);
        ASSERT_EQ(refusalOf(r), C::reserved) << reserved;
        EXPECT_EQ(r.error().message(),
            u'"' + NoteStatusList::cleanName(s(reserved)) + s("\" is reserved. Choose another name."));
    }
    EXPECT_EQ(refusalOf(NoteStatusList::add(QString(33, QChar(0xE9)), NoteStatusColor::gray, defaults)), C::tooLong);
    EXPECT_TRUE(NoteStatusList::add(QString(32, QChar(0xE9)), NoteStatusColor::gray, defaults).isOk());
    EXPECT_EQ(refusalOf(NoteStatusList::add(s("done"), NoteStatusColor::gray, defaults)), C::duplicate);

    NoteStatuses full;
    for (int i = 0; i < 50; ++i)
        full = added(full, QStringLiteral("S%1").arg(i));
    EXPECT_EQ(refusalOf(NoteStatusList::add(s("New"), NoteStatusColor::gray, full)), C::full);
    EXPECT_EQ(refusalOf(NoteStatusList::add(s("s3"), NoteStatusColor::gray, full)), C::duplicate);
}

TEST(NoteStatusList, RenameRecolorMoveAndRemove)
{
    using C = NoteStatusRefusal::Case;
    const NoteStatuses list = NoteStatusList::defaults();
    const NoteStatuses renamed = NoteStatusList::rename(s("done"), s("DONE"), list).value();
    EXPECT_EQ(renamed[3].name, s("DONE"));
    EXPECT_EQ(renamed[3].id, s("done"));
    EXPECT_EQ(refusalOf(NoteStatusList::rename(s("done"), s("active"), list)), C::duplicate);
    EXPECT_EQ(refusalOf(NoteStatusList::rename(s("gone"), s("X"), list)), C::gone);
    EXPECT_EQ(refusalOf(NoteStatusList::recolor(s("gone"), NoteStatusColor::red, list)), C::gone);
    EXPECT_EQ(NoteStatusList::recolor(s("done"), NoteStatusColor::red, list).value()[3].color, NoteStatusColor::red);

    EXPECT_EQ(NoteStatusList::move(s("not-started"), -1, list), list);
    EXPECT_EQ(NoteStatusList::move(s("done"), +1, list), list);
    EXPECT_EQ(NoteStatusList::move(s("nobody"), +1, list), list);
    const NoteStatuses swapped = NoteStatusList::move(s("not-started"), +2, list);
    EXPECT_EQ(swapped[0].id, s("active"));
    EXPECT_EQ(swapped[2].id, s("not-started"));
    EXPECT_EQ(swapped[1].id, s("in-progress"));

    EXPECT_EQ(NoteStatusList::remove(s("active"), list).value().size(), 3);
    EXPECT_EQ(refusalOf(NoteStatusList::remove(s("nobody"), list)), C::gone);
}

TEST(NoteStatusList, LookupTrimsBlanksAndIgnoresCase)
{
    const NoteStatuses list = NoteStatusList::defaults();
    EXPECT_EQ(NoteStatusList::lookup(s(" \tdone \t"), list)->id, s("done"));
    EXPECT_FALSE(NoteStatusList::lookup(s("   "), list));
    EXPECT_FALSE(NoteStatusList::lookup(std::nullopt, list));
    EXPECT_FALSE(NoteStatusList::lookup(s("Done later"), list));
}

TEST(NoteStatusList, EncodesSortedKeysAndDecodesTheValidEntries)
{
    const NoteStatuses one {{s("done"), s("Fertig \xC3\xBC"), NoteStatusColor::green}};
    EXPECT_EQ(NoteStatusList::encode(one),
        QByteArray("{\"statuses\":[{\"color\":\"green\",\"id\":\"done\",\"name\":\"Fertig \xC3\xBC\"}],\"v\":1}"));
    EXPECT_EQ(NoteStatusList::decode(NoteStatusList::encode(one)), one);

    EXPECT_EQ(NoteStatusList::decode(std::nullopt), NoteStatusList::defaults());
    EXPECT_EQ(NoteStatusList::decode(QByteArray("not json")), NoteStatusList::defaults());
    EXPECT_EQ(NoteStatusList::decode(storedJson("[]", 2)), NoteStatusList::defaults());
    EXPECT_EQ(NoteStatusList::decode(QByteArray("{\"v\":1}")), NoteStatusList::defaults());
    EXPECT_TRUE(NoteStatusList::decode(storedJson("[]")).isEmpty());

    const QByteArray mixed = storedJson(R"([
        {"id":"a","name":"A","color":"orange"},
        {"id":"Bad Id","name":"B","color":"red"},
        {"id":"c","name":"has \"quote","color":"red"},
        {"id":"d","name":"Good","color":"blue"},
        {"id":"d","name":"Other","color":"blue"},
        {"id":"e","name":"GOOD","color":"blue"},
        "not an object",
        {"id":5,"name":"Five","color":"red"},
        {"id":"f","name":"Fine","color":"gray"}])");
    const NoteStatuses decoded = NoteStatusList::decode(mixed);
    ASSERT_EQ(decoded.size(), 2);
    EXPECT_EQ(decoded[0], (NoteStatus {s("d"), s("Good"), NoteStatusColor::blue}));
    EXPECT_EQ(decoded[1].id, s("f"));
    EXPECT_FALSE(NoteStatusList::decodesWhole(mixed));

    QStringList sixty;
    for (int i = 0; i < 60; ++i)
        sixty << QStringLiteral("{\"id\":\"s%1\",\"name\":\"S%1\",\"color\":\"gray\"}").arg(i);
    EXPECT_EQ(NoteStatusList::decode(storedJson(qPrintable(u'[' + sixty.join(u',') + u']'))).size(), 50);
}

TEST(NoteStatusStore, AppliesOnlyChangesAndKeepsAnUnreadableValueAside)
{
    MemoryUserDefaults defaults;
    defaults.set(NoteStatusList::storageKey, QByteArray("{\"v\":2,\"statuses\":[]}"));
    NoteStatusStore store(defaults);
    EXPECT_EQ(store.list(), NoteStatusList::defaults());
    int published = 0;
    QObject::connect(&store, &NoteStatusStore::listChanged, [&] { ++published; });

    store.apply(NoteStatusList::defaults());
    EXPECT_EQ(published, 0);
    EXPECT_EQ(StoredDefaultsData::read(defaults, NoteStatusList::storageKey), QByteArray("{\"v\":2,\"statuses\":[]}"));

    const std::optional<NoteStatusRefusal> refusal
        = store.apply(NoteStatusList::add(s("done"), NoteStatusColor::gray, store.list()));
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind, NoteStatusRefusal::Case::duplicate);
    EXPECT_EQ(published, 0);

    EXPECT_FALSE(store.apply(NoteStatusList::add(s("Waiting"), NoteStatusColor::blue, store.list())));
    EXPECT_EQ(published, 1);
    EXPECT_EQ(store.list().last().name, s("Waiting"));
    EXPECT_EQ(NoteStatusList::decode(StoredDefaultsData::read(defaults, NoteStatusList::storageKey)), store.list());
    // The value this version could not read was kept, not lost.
    EXPECT_EQ(StoredDefaultsData::read(defaults, StoredDefaultsData::unreadableKey(NoteStatusList::storageKey)),
        QByteArray("{\"v\":2,\"statuses\":[]}"));

    NoteStatusStore again(defaults);
    EXPECT_EQ(again.list(), store.list());
}

TEST(NoteStatusFrontmatter, SetsReplacesAndRemovesTheStatusKey)
{
    struct Case {
        const char* raw;
        std::optional<const char*> name;
        std::optional<const char*> expected;
    } cases[] = {
        {"Body\n", "Done", "---\nstatus: Done\n---\nBody\n"},
        {"Body", std::nullopt, "Body"},
        {"---\ntitle: A\n---\nBody", "Done", "---\ntitle: A\nstatus: Done\n---\nBody"},
        {"---\ntitle: A\nstatus: Old\ntags: [x]\n---\nB\n", "New", "---\ntitle: A\nstatus: New\ntags: [x]\n---\nB\n"},
        {"---\r\ntitle: A\r\n---\r\nB", "Done", "---\r\ntitle: A\r\nstatus: Done\r\n---\r\nB"},
        // A byte-order mark before the block still opens it: the status goes inside, not in a second block.
        {"\xEF\xBB\xBF---\ntitle: A\n---\nB", "Done", "\xEF\xBB\xBF---\ntitle: A\nstatus: Done\n---\nB"},
        {"---\nstatus:\n  - a\n- b\n\ttab\ntags: x\n---\n", "Done", "---\nstatus: Done\ntags: x\n---\n"},
        {"---\nstatusline: x\nstatus_old: y\n---\n", "Done", "---\nstatusline: x\nstatus_old: y\nstatus: Done\n---\n"},
        {"---\nstatus  : x\n---\n", "Done", "---\nstatus: Done\n---\n"},
        {"---\nstatus: a\nstatus: b\n---\n", "C", "---\nstatus: C\nstatus: b\n---\n"},
        {"---\nstatus: a\nstatus: b\n---\n", std::nullopt, "---\nstatus: b\n---\n"},
        {"---\ntitle: A\n---\n", std::nullopt, "---\ntitle: A\n---\n"},
        {"---\ntitle: A\nno closing", "Done", std::nullopt},
        {"---\ntitle: A\nno closing", std::nullopt, std::nullopt},
        {"Body", "None", std::nullopt},
        {"Body", " padded", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto name = c.name ? std::optional<QString>(s(*c.name)) : std::nullopt;
        const auto expected = c.expected ? std::optional<QString>(s(*c.expected)) : std::nullopt;
        EXPECT_EQ(NoteStatusFrontmatter::withStatus(s(c.raw), name), expected) << c.raw;
    }
}

TEST(NoteStatusFrontmatter, QuotesValuesAYamlReaderWouldMisread)
{
    for (const char* quoted : {"Yes", "no", "Null", "~", "12", "1_000", "3.", ".5e3", "0x1F", "0o17", "0b101", "-.inf",
             ".NaN", "Review: legal", "#1"})
        EXPECT_TRUE(NoteStatusFrontmatter::yamlValue(s(quoted)).startsWith(u'"')) << quoted;
    for (const char* plain : {"In progress", "Q3 review", "R&D (v2)", "Done!", "It's"})
        EXPECT_EQ(NoteStatusFrontmatter::yamlValue(s(plain)), s(plain)) << plain;
    EXPECT_EQ(NoteStatusFrontmatter::yamlValue(s("a\\b: 'c'")), s("\"a\\\\b: 'c'\""));
}

TEST(NoteStatusRewrite, CandidatesMatchTheTrimmedNameIgnoringCase)
{
    const QList<NoteStatusRewrite::NoteEntry> notes {{s("a"), s(" Done\t")}, {s("b"), s("DONE")},
        {s("c"), s("Done later")}, {s("d"), std::nullopt}, {s("e"), s("done")}};
    EXPECT_EQ(NoteStatusRewrite::candidates(notes, s("done")), (QStringList {s("a"), s("b"), s("e")}));
}

TEST(NoteStatusRail, OptionsOfferTheNotesOwnTextWhenTheListDoesNotKnowIt)
{
    using C = NoteStatusRail::Option::Case;
    const NoteStatuses list = NoteStatusList::defaults();
    const QList<NoteStatusRail::Option> own = NoteStatusRail::options(list, s(" Blocked "));
    ASSERT_EQ(own.size(), 7);
    EXPECT_EQ(own.first().kind, C::none);
    EXPECT_EQ(own.first().title(), s("No status"));
    EXPECT_EQ(own[5], NoteStatusRail::Option::ofOwn(s("Blocked")));
    EXPECT_EQ(own.last().title(), s("Create status..."));
    EXPECT_EQ(NoteStatusRail::options(list, s("  ")).size(), 6);
    EXPECT_EQ(NoteStatusRail::options(list, s("done")).size(), 6);
}

TEST(NoteStatusPane, CountsSentencesAndAnnouncements)
{
    const NoteStatuses list = NoteStatusList::defaults();
    const QHash<QString, int> counts
        = NoteStatusPane::counts(list, {s("done"), s(" Done "), std::nullopt, s("Blocked"), s("active")});
    EXPECT_EQ(counts.value(s("done")), 2);
    EXPECT_EQ(counts.value(s("active")), 1);
    EXPECT_EQ(counts.value(s("not-started"), -1), 0);
    EXPECT_EQ(counts.size(), 4);

    EXPECT_EQ(NoteStatusPane::countText(1), s("1 note"));
    EXPECT_EQ(NoteStatusPane::countText(0), s("0 notes"));
    EXPECT_EQ(NoteStatusPane::deleteDescription(0), s("No notes use this status."));
    EXPECT_EQ(NoteStatusPane::deleteDescription(1), s("1 note uses this status."));
    EXPECT_EQ(NoteStatusPane::deleteDescription(4), s("4 notes use this status."));
    EXPECT_EQ(NoteStatusPane::deleteAnnouncement(s("Waiting"), NoteStatusPane::DeleteChoice::clear(), {3, 1}),
        s("Deleted Waiting. Cleared the status on 3 notes. 1 note could not be changed."));
    EXPECT_EQ(NoteStatusPane::deleteAnnouncement(s("Waiting"), NoteStatusPane::DeleteChoice::move(s("Done")), {2, 0}),
        s("Deleted Waiting. Moved 2 notes."));
    EXPECT_EQ(NoteStatusPane::deleteAnnouncement(s("Waiting"), NoteStatusPane::DeleteChoice::clear(), {}),
        s("Deleted Waiting."));
    EXPECT_FALSE(NoteStatusPane::renameAnnouncement({}));
    EXPECT_EQ(NoteStatusPane::renameAnnouncement({1, 2}), s("Updated 1 note. 2 notes could not be changed."));
    EXPECT_EQ(NoteStatusPane::moveTargets(list, s("active")).size(), 3);
}

// The announcements said "Moved 1 notes.": one note is counted in the singular in every one of them.
TEST(NoteStatusPane, AnnouncementsCountOneNoteInTheSingular)
{
    using Choice = NoteStatusPane::DeleteChoice;
    const struct {
        std::optional<QString> text;
        const char* expected;
    } cases[] = {
        {NoteStatusPane::deleteAnnouncement(s("Waiting"), Choice::move(s("Done")), {1, 0}),
            "Deleted Waiting. Moved 1 note."},
        {NoteStatusPane::deleteAnnouncement(s("Waiting"), Choice::clear(), {1, 1}),
            "Deleted Waiting. Cleared the status on 1 note. 1 note could not be changed."},
        {NoteStatusPane::deleteAnnouncement(s("Waiting"), Choice::clear(), {2, 3}),
            "Deleted Waiting. Cleared the status on 2 notes. 3 notes could not be changed."},
        {NoteStatusPane::renameAnnouncement({1, 0}), "Updated 1 note."},
        {NoteStatusPane::renameAnnouncement({0, 1}), "1 note could not be changed."},
        {NoteStatusPane::renameAnnouncement({5, 0}), "Updated 5 notes."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, std::optional<QString>(s(c.expected)));
}

namespace {

QString readFile(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

} // namespace

TEST(NoteStatusRewrite, RewritesTheNotesThatStillCarryTheOldName)
{
    test::FixtureVault v;
    const QString a = v.write(s("a.md"), "---\ntitle: A\nstatus: Done\n---\nBody A\n");
    const QString b = v.write(s("b.md"), "---\nstatus: Finished\n---\nchanged since the scan\n");
    const QString c = v.write(s("c.md"), "---\nstatus: done\nno closing fence\n");
    const QString gone = v.path(s("gone.md"));
    const qint64 before = VaultChangeSequence::current();

    const NoteStatusRewrite::Outcome outcome
        = NoteStatusRewrite::rewriteFiles({a, b, c, gone}, s("Done"), s("Complete"), VaultLockState::plaintext());
    // a is rewritten; b no longer carries the name and c's frontmatter never closes, so both are left alone;
    // the vanished note fails.
    EXPECT_EQ(outcome, (NoteStatusRewrite::Outcome {1, 1}));
    EXPECT_EQ(readFile(c), s("---\nstatus: done\nno closing fence\n"));
    EXPECT_EQ(readFile(a), s("---\ntitle: A\nstatus: Complete\n---\nBody A\n"));
    EXPECT_EQ(readFile(b), s("---\nstatus: Finished\n---\nchanged since the scan\n"));
    EXPECT_EQ(VaultChangeSequence::current(), before + 1);

    const NoteStatusRewrite::Outcome cleared
        = NoteStatusRewrite::rewriteFiles({a}, s("complete"), std::nullopt, VaultLockState::plaintext());
    EXPECT_EQ(cleared, (NoteStatusRewrite::Outcome {1, 0}));
    EXPECT_EQ(readFile(a), s("---\ntitle: A\n---\nBody A\n"));

    EXPECT_EQ(NoteStatusRewrite::rewriteFiles({a, b}, s("Finished"), s("X"), VaultLockState::locked()),
        (NoteStatusRewrite::Outcome {0, 2}));
    EXPECT_EQ(NoteStatusRewrite::rewriteFiles({}, s("x"), s("y"), VaultLockState::plaintext()),
        NoteStatusRewrite::Outcome {});
}

TEST(NoteStatusRewrite, SealedNotesStaySealed)
{
    test::FixtureVault v;
    const QString sealed = v.seal(s("s.md"), s("---\nstatus: Done\n---\nsecret\n"), test::testKey());
    const VaultLockState unlocked = VaultLockState::unlocked(test::testKey());
    EXPECT_EQ(NoteStatusRewrite::rewriteFiles({sealed}, s("Done"), s("Shipped"), unlocked),
        (NoteStatusRewrite::Outcome {1, 0}));
    EXPECT_EQ(vaultcrypto::VaultFileIO::readNoteString(sealed, unlocked), s("---\nstatus: Shipped\n---\nsecret\n"));
    EXPECT_FALSE(QFile::exists(v.path(s("s.md"))));
}

TEST(NoteStatusRewriter, DoesTheFileWorkOffTheMainThreadAndAnswersOnIt)
{
    test::FixtureVault v;
    QStringList paths;
    for (int i = 0; i < 120; ++i)
        paths << v.write(QStringLiteral("n%1.md").arg(i), "---\nstatus: Waiting\n---\nx\n");

    std::optional<NoteStatusRewrite::Outcome> outcome;
    bool answeredOnMain = false;
    NoteStatusRewriter rewriter;
    // The calling thread returns at once: the main loop keeps turning while the notes are written.
    rewriter.rewrite(paths, s("Waiting"), s("Ready"), [&](NoteStatusRewrite::Outcome o) {
        answeredOnMain = MainThread::isMain();
        outcome = o;
    });
    EXPECT_FALSE(outcome);
    ASSERT_TRUE(test::waitFor([&] { return outcome.has_value(); }, 20000));
    EXPECT_TRUE(answeredOnMain);
    EXPECT_EQ(*outcome, (NoteStatusRewrite::Outcome {120, 0}));
    EXPECT_EQ(readFile(paths.last()), s("---\nstatus: Ready\n---\nx\n"));
}
