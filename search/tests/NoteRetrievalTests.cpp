#include "search/NoteRetrieval.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

VaultDoc rankNote(const QString& title, const QString& body, const std::optional<QString>& created = std::nullopt)
{
    VaultDoc d;
    d.path = QStringLiteral("/V/") + title + QStringLiteral(".md");
    d.title = title;
    d.setBodyText(body);
    d.created = created;
    return d;
}

QStringList rankedTitles(const QList<NoteRetrieval::RetrievedNote>& notes)
{
    QStringList out;
    for (const auto& n : notes)
        out << n.title + u'=' + QString::number(n.score);
    return out;
}

} // namespace

TEST(NoteRetrieval, ScoresWeightedCappedFieldsAndBreaksTiesByStampThenTitle)
{
    VaultDoc tagged = rankNote(QStringLiteral("Tagged"), QString());
    tagged.tags = QStringList {QStringLiteral("budget")};
    const VaultDocs docs {rankNote(QStringLiteral("Budget"), QStringLiteral("nothing")),
        rankNote(QStringLiteral("Body"), QStringLiteral("budget ").repeated(10)), tagged,
        rankNote(QStringLiteral("Old"), QStringLiteral("budget"), QStringLiteral("2023-01-01")),
        rankNote(QStringLiteral("New"), QStringLiteral("budget"), QStringLiteral("2025-01-01")),
        rankNote(QStringLiteral("Aa"), QStringLiteral("Budget")), rankNote(QStringLiteral("Aa"), QStringLiteral("x"))};
    EXPECT_EQ(rankedTitles(NoteRetrieval::rank(QStringLiteral("the budget?"), docs, 10, 220)),
        (QStringList {QStringLiteral("Budget=5"), QStringLiteral("Body=4"), QStringLiteral("Tagged=3"),
            QStringLiteral("New=1"), QStringLiteral("Old=1"), QStringLiteral("Aa=1")}));
    EXPECT_TRUE(NoteRetrieval::rank(QStringLiteral("what is the?"), docs, 10, 220).isEmpty());
    EXPECT_EQ(NoteRetrieval::rank(QStringLiteral("budget"), docs, 2, 220).size(), 2);
}

TEST(NoteRetrieval, ExcerptsShowTheBodysSpellingAndOpenTasks)
{
    const QString longBody
        = QStringLiteral("x ").repeated(200) + QStringLiteral("Zürich") + QStringLiteral(" y").repeated(200);
    QString twelve = QStringLiteral("intro zurich\n");
    for (int i = 1; i <= 12; ++i)
        twelve += QStringLiteral("- [ ] task %1\n").arg(i);
    const struct {
        QString body;
        QString starts;
        QString ends;
    } cases[] = {
        {QStringLiteral("Zürich at the start"), QStringLiteral("Zürich at"), QStringLiteral("start")},
        {longBody, QStringLiteral("…x"), QStringLiteral("y…")},
        {QStringLiteral("  \n \n"), QStringLiteral("(this note has no body text)"), QStringLiteral("text)")},
        {twelve, QStringLiteral("intro zurich"), QStringLiteral("- [ ] task 10")},
    };
    for (const auto& c : cases) {
        const QString e
            = NoteRetrieval::excerpt(rankNote(QStringLiteral("N"), c.body), {QStringLiteral("zurich")}, 220);
        EXPECT_TRUE(e.startsWith(c.starts)) << e.toStdString();
        EXPECT_TRUE(e.endsWith(c.ends)) << e.toStdString();
    }
    EXPECT_TRUE(NoteRetrieval::excerpt(rankNote(QStringLiteral("N"), twelve), {QStringLiteral("zurich")}, 220)
                    .contains(QStringLiteral("\n\nOpen action items:\n- [ ] task 1\n")));
}
