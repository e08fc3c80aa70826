#include "vault/folders/ProjectMap.h"
#include "vault/folders/UnfiledNote.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

QString s(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

VaultDoc note(const char* title, const char* folder, const char* project, const char* body = "")
{
    VaultDoc d;
    d.path = QStringLiteral("/v/%1/%2.md").arg(s(folder), s(title));
    d.title = s(title);
    d.folder = s(folder);
    d.project = s(project);
    d.setBodyText(s(body));
    return d;
}

QStringList titles(const VaultDocs& docs)
{
    QStringList out;
    for (const VaultDoc& d : docs)
        out << d.title;
    return out;
}

} // namespace

TEST(ProjectMap, GathersTheProjectsNotesOutsideTheProjectsTree)
{
    const VaultDocs notes {note("b", "Work", "apollo", "- [ ] first b task\n- [x] done task\n- [ ] second b task"),
        note("Hub", "projects", "Apollo"), note("Sub", "Projects/Sub", "APOLLO"),
        note("a", "", "APOLLO", "- [ ] a task"), note("B", "Home", "Apollo"), note("none", "Work", ""),
        note("other", "Work", "Zeus")};
    const ProjectMap::Result result = ProjectMap::build(s("Apollo"), notes);
    EXPECT_EQ(titles(result.notes), (QStringList {s("a"), s("b"), s("B")}));
    ASSERT_EQ(result.tasks.size(), 3);
    EXPECT_EQ(result.tasks[0].sourceTitle, s("a"));
    EXPECT_EQ(result.tasks[1].text, s("first b task"));
    EXPECT_EQ(result.tasks[2].text, s("second b task"));
    EXPECT_TRUE(ProjectMap::build(s(""), notes).notes.isEmpty());
}

TEST(UnfiledNote, FallbackTitleAsATable)
{
    const QString longWord(100, u'w');
    struct Case {
        QString text;
        QString title;
    } cases[] = {
        {s("  hello  "), s("hello")},
        {s("one two three four five six seven eight nine ten eleven twelve"),
            s("one two three four five six seven eight")},
        {s("a/b:c"), s("a b c")},
        {s("???"), s("note")},
        {s(" \n\t "), s("note")},
        {longWord, QString(60, u'w')},
        {s("line\nbreak\there"), s("line break here")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UnfiledNote::fallbackTitle(c.text), c.title) << qPrintable(c.text);
}

TEST(UnfiledNote, FilesTheTextAsAnInboxNote)
{
    const QDateTime now = QDateTime::fromString(s("2026-03-04T10:00:00Z"), Qt::ISODate);
    EXPECT_FALSE(UnfiledNote::build(s(" \n\t "), now));
    EXPECT_FALSE(UnfiledNote::build(QString(), now));

    const std::optional<VaultNote> note = UnfiledNote::build(s("  hello  "), now);
    ASSERT_TRUE(note);
    VaultNote expected;
    expected.title = s("hello");
    expected.folder = s("inbox");
    expected.tags = QStringList {s("unfiled")};
    expected.body = s("  hello  "); // kept as given
    EXPECT_EQ(*note, expected);
    // The date does not enter the note.
    EXPECT_EQ(UnfiledNote::build(s("  hello  "), now.addDays(3)), note);
}
