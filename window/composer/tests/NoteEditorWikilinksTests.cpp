#include "window/notechrome/views/NoteEditorWikilinks.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

VaultDoc note(const QString& folder, const QString& stem, const QString& title)
{
    VaultDoc doc;
    doc.folder = folder;
    doc.filenameStem = stem;
    doc.title = title;
    doc.path = QStringLiteral("/vault/") + (folder.isEmpty() ? QString() : folder + u'/') + stem + QStringLiteral(".md");
    return doc;
}

TEST(NoteEditorWikilinks, LinksNameNotesByTitlePathAndTheTextBeforeABarOrHash)
{
    const VaultDocs docs {note(QStringLiteral("Reading"), QStringLiteral("Quotes"), QStringLiteral("Quotes")),
        note(QStringLiteral("Projects/Garden/Plans"), QStringLiteral("Spring planting plan"),
            QStringLiteral("Spring planting plan")),
        note(QStringLiteral("Meetings"), QStringLiteral("dana-1on1"), QStringLiteral("1-on-1 with Dana"))};
    const NoteEditorWikilinks links(docs);
    const struct {
        const char* link;
        const char* path;
    } cases[] = {
        {"Reading/Quotes", "/vault/Reading/Quotes.md"},
        {"Projects/Garden/Plans/Spring planting plan", "/vault/Projects/Garden/Plans/Spring planting plan.md"},
        {"1-on-1 with Dana|Dana", "/vault/Meetings/dana-1on1.md"},
        {"Quotes#Best ones", "/vault/Reading/Quotes.md"},
        {"Meetings/dana-1on1", "/vault/Meetings/dana-1on1.md"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(links.notePath(QString::fromUtf8(c.link)), QString::fromUtf8(c.path)) << c.link;
    EXPECT_FALSE(links.notePath(u"Nowhere"));
    EXPECT_FALSE(links.notePath(u"|Dana"));
}

} // namespace
