#include "meetings/attribution/MeetingLiveOrder.h"
#include "meetings/attribution/TranscriptTurns.h"

#include <gtest/gtest.h>
#include <random>

using namespace tollvane;

namespace {

using State = MeetingLiveOrder::State;
using Starts = QList<std::optional<double>>;

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace

TEST(MeetingLiveOrder, KeepsKeysAndPlacesWhileLinesAreRevised)
{
    State state = MeetingLiveOrder::update(State::empty(), s("Me: hello\nThem: ok so"), Starts({1.0, 2.0}));
    EXPECT_EQ(state.keys(), QList<int>({0, 1}));
    EXPECT_EQ(MeetingLiveOrder::update(state, s("Me: hello\nThem: ok so"), {}), state);

    // Revised with the same label and first word: same key, place and start.
    State revised = MeetingLiveOrder::update(state, s("Me: hello there\nThem: ok so then"), Starts({5.0, 6.0}));
    EXPECT_EQ(revised.keys(), QList<int>({0, 1}));
    EXPECT_EQ(revised.texts(), QStringList({s("Me: hello there"), s("Them: ok so then")}));
    EXPECT_EQ(revised.starts(), Starts({1.0, 2.0}));

    // First word changed: dropped, re-added with a new key where the snapshot has it; same for a label change.
    State changed = MeetingLiveOrder::update(revised, s("Me: goodbye\nThem: ok so then"), {});
    EXPECT_EQ(changed.keys(), QList<int>({2, 1}));
    EXPECT_EQ(changed.texts(), QStringList({s("Me: goodbye"), s("Them: ok so then")}));
    State relabelled = MeetingLiveOrder::update(changed, s("Me: goodbye\nSpeaker 1: ok so then"), {});
    EXPECT_EQ(relabelled.keys(), QList<int>({2, 3}));

    // A line inserted between two: the old ones keep their order and keys, the new one stands between them.
    State inserted = MeetingLiveOrder::update(relabelled, s("Me: goodbye\nThem: new\nSpeaker 1: ok so then"), {});
    EXPECT_EQ(inserted.texts(), QStringList({s("Me: goodbye"), s("Them: new"), s("Speaker 1: ok so then")}));
    EXPECT_EQ(inserted.keys(), QList<int>({2, 4, 3}));
    EXPECT_EQ(inserted.nextKey, 5);

    // The far side's preview line ("Them") becomes its numbered line after the user's reply came in: the numbered
    // line stands above the reply, where it was said.
    State live = MeetingLiveOrder::update(State::empty(), s("Them: can you hear"), Starts({1.0}));
    live = MeetingLiveOrder::update(live, s("Them: can you hear\nMe: yes"), Starts({1.0, 4.0}));
    live = MeetingLiveOrder::update(live, s("Speaker 1: can you hear me\nMe: yes"), Starts({1.0, 4.0}));
    EXPECT_EQ(live.texts(), QStringList({s("Speaker 1: can you hear me"), s("Me: yes")}));
    EXPECT_EQ(live.starts(), Starts({1.0, 4.0}));

    // An empty snapshot clears the lines and keeps the key counter.
    EXPECT_EQ(MeetingLiveOrder::update(inserted, s(""), {}), (State {{}, 5}));
}

TEST(MeetingLiveOrder, EmptyLinesAreDroppedWithTheirStartsAndMismatchedStartsAreNone)
{
    const State state = MeetingLiveOrder::update(State::empty(), s("Me: a\n\nThem: b\n"), Starts({1.0, 9.0, 2.0, 3.0}));
    EXPECT_EQ(state.texts(), QStringList({s("Me: a"), s("Them: b")}));
    EXPECT_EQ(state.starts(), Starts({1.0, 2.0}));
    EXPECT_EQ(MeetingLiveOrder::update(State::empty(), s("Me: a\nThem: b"), Starts {1.0}).starts(),
        Starts({std::nullopt, std::nullopt}));
}

TEST(MeetingLiveOrder, CarriageReturnsAndAFinalLineFeedDoNotMakeNewLines)
{
    const State state = MeetingLiveOrder::update(State::empty(), s("Me: a\nThem: b"), {});
    const State crlf = MeetingLiveOrder::update(state, s("Me: a\r\nThem: b\n"), Starts({1.0, 2.0, 3.0}));
    EXPECT_EQ(crlf, state);
    const State grown = MeetingLiveOrder::update(state, s("Me: a\nThem: b\nMe: c"), Starts({1.0, 2.0, 3.0}));
    EXPECT_EQ(grown.keys(), QList<int>({0, 1, 2}));
    EXPECT_EQ(grown.starts(), Starts({std::nullopt, std::nullopt, 3.0}));
}

TEST(MeetingLiveOrder, EqualTextsPairInOrder)
{
    State state = MeetingLiveOrder::updateLines(State::empty(), {s("Me: yes"), s("Me: yes")}, {});
    // One "Me: yes" left and a free line the second may become.
    State next = MeetingLiveOrder::updateLines(state, {s("Me: yes"), s("Me: yes please")}, {});
    EXPECT_EQ(next.keys(), QList<int>({0, 1}));
    EXPECT_EQ(next.texts(), QStringList({s("Me: yes"), s("Me: yes please")}));
    State dropped = MeetingLiveOrder::updateLines(state, {s("Me: yes"), s("Them: no")}, {});
    EXPECT_EQ(dropped.keys(), QList<int>({0, 2}));
}

TEST(MeetingLiveOrder, RevisionTestWantsTheSameLabelAndFirstWord)
{
    struct Case {
        const char* previous;
        const char* snapshot;
        bool revises;
    };
    const std::vector<Case> cases = {
        {"Me: we should", "Me: we could not", true},
        {"Me: we should", "Me: They should", false},
        {"Me: we", "Them: we", false},
        {"Me: ", "Me: anything at all", true},
        {"Speaker 2: ", "Speaker 2: x", true},
        {"Speaker 2: x", "Speaker 3: x", false},
        {"no label", "no label here", true},
        {"no label", "Me: no label", false},
        {"Note: buy", "Note: milk", true}, // not a label: both bodies open with the word "Note:"
        {"Note: buy", "Notes: buy", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeetingLiveOrder::canRevise(s(c.previous), s(c.snapshot)), c.revises)
            << c.previous << " / " << c.snapshot;
}

// Seeded random edits of a live transcript (lines added, the last rewritten or dropped, an earlier one revised in
// place): the ordered lines parse to the same turns as the snapshot, and every surviving line keeps its key.
TEST(MeetingLiveOrder, OrderedLinesParseLikeTheSnapshotOverRandomEdits)
{
    const QStringList labels = {s("Me: "), s("Them: "), s("Speaker 1: "), s("Speaker 2: ")};
    const QStringList words = {s("ship"), s("it."), s("Friday"), s("why?"), s("héllo"), s("yes!"), s("plan")};
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        const auto pick = [&](const QStringList& from) { return from[int(rng() % from.size())]; };
        int serial = 0;
        const auto newLine = [&] { return pick(labels) + s("w") + QString::number(serial++) + u' ' + pick(words); };
        QStringList lines;
        State state;
        IncrementalTurnParser parser;
        for (int step = 0; step < 300; ++step) {
            switch (rng() % 6) {
            case 0:
            case 1:
                lines.append(newLine());
                break;
            case 2:
            case 3:
                if (!lines.isEmpty())
                    lines.last() += u' ' + pick(words);
                break;
            case 4:
                if (!lines.isEmpty())
                    lines.removeLast();
                break;
            case 5:
                if (!lines.isEmpty()) {
                    const int i = int(rng() % lines.size());
                    lines[i] += u' ' + pick(words); // same label, same first word
                }
                break;
            }
            const State before = state;
            state = MeetingLiveOrder::update(state, lines.join(u'\n'), {});
            ASSERT_EQ(state.texts(), lines) << "seed " << seed << " step " << step;
            const QString ordered = state.texts().join(u'\n');
            ASSERT_EQ(parser.parse(ordered), TranscriptTurns::parse(lines.join(u'\n')));
            for (qsizetype i = 0; i < std::min(before.lines.size(), state.lines.size()); ++i)
                if (before.lines[i].text.section(u' ', 0, 1) == state.lines[i].text.section(u' ', 0, 1)) {
                    ASSERT_EQ(before.lines[i].key, state.lines[i].key);
                }
        }
    }
}
