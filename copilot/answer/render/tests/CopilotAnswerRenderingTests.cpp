#include "copilot/answer/render/CopilotAnswerRendering.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace tollvane;
using Line = CopilotAnswerRendering::Line;

namespace {

CopilotNoteRouter routerOver(const QSet<QString>& notes, QStringList* opened = nullptr)
{
    CopilotNoteRouter router;
    router.isKnownNote = [notes](const QString& p) { return notes.contains(p); };
    router.open = [opened](const QString& p) {
        if (opened)
            opened->append(p);
    };
    return router;
}

const QSet<QString> vaultNotes{"Trips/Zürich.md", "Groceries.md"};

// One run as a line of words: its text, size, weight, italic, monospaced, colour, underline and anchor.
QString run(const Line& line, int at)
{
    const QTextLayout::FormatRange& r = line.formats.at(at);
    const QFont f = r.format.font();
    QStringList out{line.text.mid(r.start, r.length), QString::number(f.pointSizeF()), QString::number(int(f.weight()))};
    if (f.italic())
        out << QStringLiteral("italic");
    if (f.family() == CopilotAnswerRendering::monospaced(14).family() && f.family() != QFont().family())
        out << QStringLiteral("mono");
    out << r.format.foreground().color().name();
    if (r.format.fontUnderline())
        out << QStringLiteral("underline");
    if (r.format.isAnchor())
        out << r.format.anchorHref();
    return out.join(u' ');
}

} // namespace

TEST(CopilotAnswerRendering, StylesRunsByBlockAndEmphasis)
{
    const struct {
        QString text;
        bool dark;
        QStringList runs; // of the first line
    } cases[] = {
        {"plain\nlines", false, {"plain\nlines 14 400 #141414"}},
        {"# A **b**", false, {"A  16 700 #141414", "b 16 700 #141414"}},
        {"### A **b**", false, {"A  16 500 #141414", "b 16 600 #141414"}},
        {"p **b**", true, {"p  14 400 #fffdf7", "b 14 600 #fffdf7"}},
        {"## *i*", false, {"i 16 600 italic #141414"}},
        {"`c`", false, {"c 14 400 mono #141414"}},
        {"# `c`", false, {"c 16 400 mono #141414"}},
        {"[Zürich](Trips/Zürich)", false, {"Zürich 14 400 #1f5fa8 underline tollvane-answer-note://n0"}},
        {"[Zürich](Trips/Zürich.md)", true, {"Zürich 14 400 #7cc4f2 underline tollvane-answer-note://n0"}},
        {"[web](https://example.com)", false, {"web 14 400 italic #141414"}},
        {"[up](../Trips/Zürich)", false, {"up 14 400 italic #141414"}},
        {"[gone](Missing)", false, {"gone 14 400 italic #141414"}},
    };
    for (const auto& c : cases) {
        const CopilotAnswerRendering r = CopilotAnswerRendering::make(c.text, routerOver(vaultNotes), c.dark);
        ASSERT_FALSE(r.lines.isEmpty()) << c.text.toStdString();
        QStringList runs;
        for (int i = 0; i < r.lines[0].formats.size(); ++i)
            runs << run(r.lines[0], i);
        EXPECT_EQ(runs, c.runs) << c.text.toStdString();
    }
}

TEST(CopilotAnswerRendering, KeysCountResolvedLinksAndOnlyTheirsOpen)
{
    const QString answer = QStringLiteral(
        "# Trip\n- [Zürich](Trips/Zürich) and [web](https://example.com)\n3. [again](Trips/Zürich.md)\n"
        "```\n[x](Groceries)\n```");
    const CopilotAnswerRendering r = CopilotAnswerRendering::make(answer, routerOver(vaultNotes), false);
    ASSERT_EQ(r.lines.size(), 4);
    EXPECT_EQ(r.lines[0].kind, Line::Kind::heading);
    EXPECT_EQ(r.lines[1].kind, Line::Kind::bullet);
    EXPECT_EQ(r.lines[2].kind, Line::Kind::ordered);
    EXPECT_EQ(r.lines[2].number, 3);
    EXPECT_EQ(r.lines[3].kind, Line::Kind::literal);
    EXPECT_EQ(r.lines[3].text, QStringLiteral("```\n[x](Groceries)\n```"));
    const QMap<QString, QString> targets{{"n0", "Trips/Zürich.md"}, {"n1", "Trips/Zürich.md"}};
    EXPECT_EQ(r.targets, targets);
    // The same answer again: the same keys.
    EXPECT_EQ(CopilotAnswerRendering::make(answer, routerOver(vaultNotes), true).targets, targets);

    QStringList opened;
    const CopilotNoteRouter router = routerOver(vaultNotes, &opened);
    const struct {
        QString url;
        bool opens;
    } clicks[] = {
        {"tollvane-answer-note://n1", true},
        {"tollvane-answer-note://n7", false},
        {"tollvane-answer-note://", false},
        {"Tollvane-Answer-Note://n0", false},
        {"https://example.com", false},
        {"file:///etc/passwd", false},
        {"n0", false},
    };
    for (const auto& c : clicks)
        EXPECT_EQ(r.open(c.url, router), c.opens) << c.url.toStdString();
    EXPECT_EQ(opened, QStringList{"Trips/Zürich.md"});
    EXPECT_FALSE(CopilotAnswerRendering::make("no links", router, false).open("tollvane-answer-note://n0", router));
}
