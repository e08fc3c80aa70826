#include "window/notechrome/LibraryCopy.h"
#include "window/notechrome/LinkedNotePicker.h"
#include "window/notechrome/NoteColumnGeometry.h"
#include "window/notechrome/NoteFooterStats.h"
#include "window/notechrome/NoteHeaderModel.h"
#include "window/notechrome/NotePopOut.h"
#include "window/notechrome/NotePropertiesModel.h"
#include "window/notechrome/TagInput.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

VaultDoc doc(const QString& path, const QString& title, const QString& body = {}, const QString& folder = {})
{
    VaultDoc d;
    d.path = path;
    d.title = title;
    d.setBodyText(body);
    d.folder = folder;
    return d;
}

} // namespace

TEST(LibraryCopy, CountsAgesAndReasons)
{
    EXPECT_EQ(LibraryCopy::phoneNotesWaitingCount(0), "0 notes waiting");
    EXPECT_EQ(LibraryCopy::phoneNotesWaitingCount(1), "1 note waiting");
    EXPECT_EQ(LibraryCopy::agentsConnected(3), "3 agents connected");
    EXPECT_EQ(LibraryCopy::phoneNotesNeedsAttentionTitle(0), "0 notes need attention");
    EXPECT_EQ(LibraryCopy::wikiFeedBackfillRunningCount(3, 1, 10), "fed 3 of 10, skipped 1");
    EXPECT_EQ(LibraryCopy::phoneNotesNeedsAttentionSubline(QString("writeFailed")),
        "Saving to the vault keeps failing. Click sync to retry.");
    EXPECT_EQ(LibraryCopy::phoneNotesNeedsAttentionSubline(QString()), "Processing keeps failing. Click sync to retry.");
    EXPECT_EQ(LibraryCopy::phoneNotesDeferralReasonCopy("WriteFailed"), "Processing keeps failing.");
    EXPECT_EQ(LibraryCopy::phoneNotesDeferralReasonCopy(" writeFailed"), "Processing keeps failing.");
    EXPECT_EQ(LibraryCopy::folderEmptyPitch("MEETINGS"), "Start a meeting capture and the structured notes land here.");
    EXPECT_FALSE(LibraryCopy::folderEmptyPitch("meetings/2026"));
    using A = LibraryCopy::SecondBrainAge;
    EXPECT_EQ(LibraryCopy::secondBrainUpdatedAge({A::Kind::minutes, 5}), "updated 5m ago");
    EXPECT_EQ(LibraryCopy::secondBrainCompiledAge({A::Kind::justNow, 0}), "compiled just now");
    using Age = ShellStatusBar::Age;
    EXPECT_EQ(LibraryCopy::vaultSynced({Age::Kind::justNow, 0}), "Vault synced just now");
    EXPECT_EQ(LibraryCopy::vaultSynced({Age::Kind::hours, 3}), "Vault synced 3 hours ago");
    EXPECT_EQ(LibraryCopy::autoSaveRefusedNotice("", NoteSaveResultPolicy::Refusal::writeFailed).left(18),
        QString("Your edits to “” w"));
}

// A title or name holding "%@" or "%d" is a value, never a pattern: substitution is L10n's, not printf's.
TEST(LibraryCopy, TranslatedFormatStringsAreFilledSafely)
{
    EXPECT_EQ(LibraryCopy::autoSaveRefusedNotice("100% %@ %d", NoteSaveResultPolicy::Refusal::wrongNote),
        "Your edits to “100% %@ %d” were not saved: they belonged to a different note.");
    const auto line = NotePropertiesModel::editedLine(
        QString("2026-10-04T09:30:00Z"), QString("claude"), std::nullopt, QDateTime::fromString("2026-10-04T09:35:00Z", Qt::ISODate));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, "Edited 5m ago by Claude");
}

TEST(NotePropertiesModel, EditedLineThresholds)
{
    const QDateTime stamp = QDateTime::fromString("2026-10-04T09:30:00Z", Qt::ISODate);
    const QString iso = "2026-10-04T09:30:00Z";
    const std::pair<qint64, const char*> cases[] = {{59, "Edited just now"}, {60, "Edited 1m ago"},
        {3599, "Edited 59m ago"}, {3600, "Edited 1h ago"}, {86399, "Edited 23h ago"}, {86400, "Edited 1d ago"},
        {-500, "Edited just now"}};
    for (const auto& [age, text] : cases)
        EXPECT_EQ(NotePropertiesModel::editedLine(iso, stamp.addSecs(age)), QString(text)) << age;
    EXPECT_FALSE(NotePropertiesModel::editedLine(QString("2026-10-04"), stamp));
    EXPECT_FALSE(NotePropertiesModel::editedLine(std::nullopt, stamp));
    EXPECT_TRUE(NotePropertiesModel::editedLine(QString("2026-10-04T09:30:00.250+02:00"), stamp));
}

TEST(NotePropertiesModel, AttributionAndAgentNames)
{
    const QString iso = "2026-10-04T09:30:00Z";
    const QDateTime stamp = QDateTime::fromString(iso, Qt::ISODate);
    const QDateTime now = stamp.addSecs(300);
    using L = NotePropertiesModel::EditedLine;
    EXPECT_EQ(NotePropertiesModel::editedLine(iso, QString("claude"), std::nullopt, now), (L{"Edited 5m ago by Claude", true}));
    EXPECT_EQ(NotePropertiesModel::editedLine(iso, QString("claude"), stamp.addSecs(121), now), (L{"Edited 5m ago", false}));
    for (const char* bad : {"Claude", "my bot", "abcdefghijklmnopqrstuvwxyzabcdefg"})
        EXPECT_EQ(NotePropertiesModel::editedLine(iso, QString(bad), std::nullopt, now), (L{"Edited 5m ago", false})) << bad;
    EXPECT_EQ(NotePropertiesModel::agentDisplayName(QString("my-bot")), "My-bot");
    EXPECT_EQ(NotePropertiesModel::agentDisplayName(QString("chatgpt")), "ChatGPT");

    const NotePropertiesModel::AccountRow me{true, "me@example.org", "M"};
    const auto both = NotePropertiesModel::collaborators(QString("codex"), QString("codex"), me);
    ASSERT_EQ(both.size(), 2);
    EXPECT_EQ(both[0].id, "account");
    EXPECT_EQ(both[1], (NotePropertiesModel::Collaborator{"agent:codex", "Codex", "", true}));
    EXPECT_TRUE(NotePropertiesModel::collaborators(QString("My Bot"), std::nullopt, me).isEmpty());
}

TEST(NotePropertiesModel, RowsAndStamps)
{
    const auto rows = NotePropertiesModel::rows(
        "a//b/", {" x ", "x", "X", ""}, std::nullopt, QString(" iOS-Note "), QTimeZone::utc(), std::nullopt);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(std::get<NotePropertiesModel::FolderValue>(rows[0].value).identity, "a/b");
    EXPECT_EQ(std::get<QStringList>(rows[1].value), (QStringList{"x", "X"}));
    EXPECT_EQ(std::get<QString>(rows[2].value), "iPhone");
    EXPECT_TRUE(NotePropertiesModel::rows("/", {""}, std::nullopt, QString("Marrowbeck"), QTimeZone::utc(), {}).isEmpty());
    EXPECT_EQ(NotePropertiesModel::sourceText(QString("email")), "email");

    const auto s = NotePropertiesModel::stamps("---\nsource: email\nupdated: 2026-01-01T00:00:00Z\nedited_by: claude\n---");
    EXPECT_EQ(s.source, "email");
    EXPECT_EQ(s.editedBy, "claude");
    EXPECT_EQ(NotePropertiesModel::stamps("\n---\nsource: x\n---\n"), NotePropertiesModel::Stamps{});
    QString late = "---\n";
    for (int i = 0; i < 200; ++i)
        late += "k: v\n";
    EXPECT_EQ(NotePropertiesModel::stamps(late + "---\n"), NotePropertiesModel::Stamps{});
}

TEST(NoteHeader, CrumbsTitlesAndPinTexts)
{
    const auto none = [](const QString&) { return std::optional<QString>(); };
    const auto root = NoteBreadcrumbModel::crumbs("/", " \n ", none, QString(" 🌱 "));
    ASSERT_EQ(root.size(), 1);
    EXPECT_EQ(root[0].id, "note");
    EXPECT_EQ(root[0].label, "Untitled");
    EXPECT_TRUE(root[0].isCurrent);
    EXPECT_EQ(root[0].emoji, "🌱");
    const auto nested = NoteBreadcrumbModel::crumbs("Projects//Alpha/", "Plan", none, QString("ab"));
    ASSERT_EQ(nested.size(), 3);
    EXPECT_EQ(nested[0].id, "folder:Projects");
    EXPECT_EQ(nested[1].folderIdentity, "Projects/Alpha");
    EXPECT_FALSE(nested[2].emoji);

    const std::pair<const char*, const char*> titles[] = {{"Weekly\n\n  review ", "Weekly review"},
        {"a \r\n b", "a b"}, {"a\t\nb", "a\t b"}, {"  no breaks  ", "  no breaks  "}, {"\n", " "}, {" \n ", " "}};
    for (const auto& [in, out] : titles)
        EXPECT_EQ(NoteTitleSanitize::collapseNewlines(in), QString(out)) << in;

    EXPECT_EQ(PinStar{PinnedNotesState::MenuItem::unpin}.help(), "Unpin from sidebar");
    EXPECT_EQ(PinStar{PinnedNotesState::MenuItem::full}.help(), "Sidebar is full. Unpin a note to add another.");
    EXPECT_EQ(NoteColumnGeometry::minimumHeight(40), 0);
    EXPECT_EQ(NoteColumnGeometry::minimumHeight(600), 548);
}

TEST(NoteFooterStats, PropertiesBacklinksAndWords)
{
    const std::pair<const char*, int> props[] = {{"no frontmatter", 0}, {"---\r\na: b\r\n---\r\n", 0},
        {"---\na: b\n", 0}, {"---\n---", 0}, {"---\ntitle: A\ntags:\n  - x\n  - y\ncreated: 2026-01-02\n---\nbody", 3},
        {"---\n: x\na: \n- a: b\nsee 10:30\n---", 2}};
    for (const auto& [text, n] : props)
        EXPECT_EQ(NoteFooterStats::propertiesCount(text), n) << text;

    VaultDoc dictation = doc("/v/d.md", "D", "[[Plan]]", "Dictations/2026");
    VaultDoc byProject = doc("/v/p.md", "P");
    byProject.project = "Plan";
    const VaultDocs lib = {doc("/v/plan.md", "Plan"), doc("/v/twice.md", "T", "[[Plan]] and [[plan]]"),
        doc("/v/alias.md", "A", "[[Plan|the plan]] [[Plan#Goals]]"), doc("/v/Plan2.md", "plan", "[[Plan]]"),
        dictation, byProject};
    EXPECT_EQ(NoteFooterStats::backlinkCount("plan", lib, QString("/v/plan.md")), 2);
    EXPECT_EQ(NoteFooterStats::backlinkCount("", lib, std::nullopt), 0);
    VaultDoc selfDictation = doc("/v/d2.md", "Plan", "", "dictations");
    EXPECT_EQ(NoteFooterStats::backlinkCount("Plan", lib + VaultDocs{selfDictation}, QString("/v/d2.md")), 3);

    NoteFooterStatsCache cache;
    cache.count("Plan", QString("/v/plan.md"), lib, 1);
    cache.count("Plan", QString("/v/plan.md"), lib, 1);
    EXPECT_EQ(cache.scanCount(), 1);
    cache.count("Plan", QString("/v/plan.md"), lib, 2);
    EXPECT_EQ(cache.scanCount(), 2);

    EXPECT_EQ(NoteFooterStats::wordCount(""), 0);
    EXPECT_EQ(NoteFooterStats::wordCount("  a  b  "), 2);
    EXPECT_EQ(NoteFooterStats::characterCount("  a  b  "), 8);
    EXPECT_EQ(NoteFooterStats::wordCount("\n\n\u2028"), 0);
    EXPECT_EQ(NoteFooterStats::wordCount("# Title **bold** -"), 4);
    EXPECT_EQ(NoteFooterStats::characterCount("👩‍👩‍👧"), 1);
}

TEST(NoteWordCountCache, DelayedRecountLosesToASave)
{
    std::vector<std::function<void()>> pending;
    NoteWordCountCache cache([&](int delay, std::function<void()> work) {
        EXPECT_EQ(delay, 400);
        pending.push_back(std::move(work));
    });
    QString text = "one two";
    int redraws = 0;
    cache.recountLater([&] { return text; }, [&] { ++redraws; });
    text = "one two three";
    cache.recountLater([&] { return text; }, [&] { ++redraws; });
    pending[0]();
    EXPECT_EQ(cache.words(), 0); // the first was overtaken
    pending[1]();
    EXPECT_EQ(cache.words(), 3);
    EXPECT_EQ(redraws, 1);
    cache.recountLater([&] { return QString("x"); }, [&] { ++redraws; });
    cache.recountNow("saved text here now");
    pending[2]();
    EXPECT_EQ(cache.words(), 4);
    EXPECT_EQ(cache.recomputeCount(), 2);
}

TEST(TagInput, SuggestionsHighlightAndTokens)
{
    const QStringList vocab = {"Design", "redesign", "Deploy", "ops"};
    EXPECT_EQ(TagSuggestion::matches(vocab, "#de", {"deploy"}, 6), (QStringList{"Design", "redesign"}));
    EXPECT_EQ(TagSuggestion::matches(vocab, "#de", {"deploy"}, 1), QStringList{"Design"});
    EXPECT_TRUE(TagSuggestion::matches(vocab, "  #  ", {}, 6).isEmpty());
    EXPECT_TRUE(TagSuggestion::matches(vocab, "ops", {"OPS"}, 6).isEmpty());
    EXPECT_TRUE(TagSuggestion::matches(vocab, "de", {}, 0).isEmpty());
    EXPECT_EQ(TagSuggestion::trimmed("  ##Design "), "Design");

    struct H {
        std::optional<int> from;
        int step;
        int count;
        std::optional<int> to;
    } hs[] = {{{}, 1, 3, 0}, {{}, -1, 3, 2}, {2, 1, 3, 0}, {0, -1, 3, 2}, {7, 1, 3, 0}, {1, 1, 0, {}}};
    for (const auto& h : hs)
        EXPECT_EQ(TagSuggestion::moveHighlight(h.from, h.step, h.count), h.to);

    using S = TagTokenInput::State;
    EXPECT_EQ(TagTokenInput::textChanged(S{{"a"}, ""}, "b, c,d"), (S{{"a", "b", "c"}, "d"}));
    EXPECT_EQ(TagTokenInput::textChanged(S{{"a"}, ""}, "A,"), (S{{"a"}, ""}));
    EXPECT_EQ(TagTokenInput::commitReturn(S{{"x"}, " #Y "}), (S{{"x", "Y"}, ""}));
    EXPECT_EQ(TagTokenInput::commitReturn(S{{"x"}, "   "}), (S{{"x"}, "   "}));
    EXPECT_EQ(TagTokenInput::commitReturn(S{{"x"}, "#"}), (S{{"x"}, ""}));
    EXPECT_EQ(TagTokenInput::commitReturn(S{{"Work", "work"}, "z"}), (S{{"Work", "z"}, ""}));
    EXPECT_EQ(TagTokenInput::backspaceOnEmptyField(S{{"a", "b"}, ""}), (S{{"a"}, ""}));
    EXPECT_EQ(TagTokenInput::backspaceOnEmptyField(S{{"a", "b"}, " "}), (S{{"a", "b"}, " "}));
}

TEST(LinkedNotePicker, CandidatesRankingAndDetail)
{
    VaultDocs docs = {doc("/v/1.md", "Weekly planning", {}, "notes"), doc("/v/2.md", "Plan review", {}, "meetings/2026"),
        doc("/v/3.md", "The plan", {}, ""), doc("/v/4.md", "", {}, ""), doc("/v/5.md", "Manual", {}, "manual"),
        doc("/v/6.md", "Café plan", {}, "")};
    docs[0].created = "2026-03-02";
    docs[1].created = "2026-03-01T10:00:00Z";
    const auto cands = LinkedNotePicker::candidates(docs, QTimeZone::utc());
    ASSERT_EQ(cands.size(), 4);
    EXPECT_FALSE(cands[0].hasTime);
    EXPECT_TRUE(cands[1].hasTime);

    QStringList titles;
    for (const auto& c : LinkedNotePicker::matches("plan", cands, 8))
        titles << c.title;
    EXPECT_EQ(titles, (QStringList{"Plan review", "Weekly planning", "Café plan", "The plan"}));
    titles.clear();
    for (const auto& c : LinkedNotePicker::matches("  cafe PLAN ", cands, 8))
        titles << c.title;
    EXPECT_EQ(titles, QStringList{"Café plan"});
    EXPECT_EQ(LinkedNotePicker::matches("", cands, 2).first().title, "Weekly planning");

    const QDateTime now = QDateTime::fromString("2026-03-01T18:00:00Z", Qt::ISODate);
    const QLocale c(QLocale::English, QLocale::UnitedStates);
    EXPECT_TRUE(LinkedNotePicker::detail(cands[1], now, QTimeZone::utc(), c).startsWith("Meeting · Today, "));
    EXPECT_EQ(LinkedNotePicker::detail(cands[0], now, QTimeZone::utc(), c), "Notes · Mar 2");
    EXPECT_EQ(LinkedNotePicker::detail(cands[2], now, QTimeZone::utc(), c), "");
}

TEST(NotePopOut, PathRuleAndRegistry)
{
    const std::optional<QString> root = QString("/V");
    EXPECT_EQ(NotePopOut::absoluteURL("Projects/plan.md", root), "/V/Projects/plan.md");
    EXPECT_EQ(NotePopOut::absoluteURL("Projects//plan.md", root), "/V/Projects/plan.md");
    for (const char* bad : {"/Projects/plan.md", "", "a/../b.md", "..", "//"})
        EXPECT_FALSE(NotePopOut::absoluteURL(bad, root)) << bad;
    EXPECT_FALSE(NotePopOut::absoluteURL("a.md", std::nullopt));

    auto& registry = NotePopOutRegistry::shared();
    QSignalSpy spy(&registry, &NotePopOutRegistry::openPathsChanged);
    registry.insert("a.md");
    registry.insert("a.md");
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(registry.release("a.md", true), (NotePopOut::ClosePlan{true, {}, true}));
    EXPECT_EQ(registry.release("a.md", false), (NotePopOut::ClosePlan{false, {}, false}));
}

// The pop-out window edits only its own note, and a refused save at close keeps the window and its text.
TEST(NotePopOut, RefusesOtherSelectionsAndKeepsARefusedCloseOpen)
{
    const std::optional<QString> target = QString("/V/a.md");
    EXPECT_TRUE(NotePopOut::acceptsSelection(QString("/V/./a.md"), target));
    EXPECT_FALSE(NotePopOut::acceptsSelection(QString("/V/b.md"), target));
    EXPECT_FALSE(NotePopOut::acceptsSelection(QString("/V/b.md"), std::nullopt));
    using P = NoteSaveResultPolicy::Presentation;
    EXPECT_EQ(NotePopOut::afterCloseSave(P{true, {}}), NotePopOut::CloseStep::closeNow);
    EXPECT_EQ(NotePopOut::afterCloseSave(P{false, NoteSaveResultPolicy::Refusal::externalConflict}),
        NotePopOut::CloseStep::stayOpenShowingRefusal);
}
