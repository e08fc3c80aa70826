#include "settings/help/HelpShortcutCatalog.h"
#include "settings/help/views/HelpPageView.h"

#include <gtest/gtest.h>

using namespace tollvane;
using Catalog = HelpShortcutCatalog;
using K = BlockInsertion::Kind;

namespace {

KeyChord ctrlAlt(Qt::Key key)
{
    return {key, Qt::ControlModifier | Qt::AltModifier};
}

Catalog::LiveBindings startingBindings()
{
    return {HelpLiveBindings::hint(ctrlAlt(Qt::Key_Y)), HelpLiveBindings::hint(ctrlAlt(Qt::Key_M)),
        HelpLiveBindings::hint(ctrlAlt(Qt::Key_U))};
}

QStringList ids(const QList<Catalog::ShortcutRow>& rows)
{
    QStringList out;
    for (const auto& r : rows)
        out << r.id;
    return out;
}

} // namespace

TEST(HelpShortcutCatalog, InAppRowsAndTheirChords)
{
    const struct {
        const char* id;
        const char* label;
        QString chord;
    } expected[] = {
        {"searchOrAsk", "Search or ask", QStringLiteral("⌘K")},
        {"newNote", "New note", QStringLiteral("⌘N")},
        {"newFolder", "New folder", QStringLiteral("⇧⌘N")},
        {"newSubfolder", "New subfolder", QStringLiteral("⌥⇧⌘N")},
        {"find", "Find in note", QStringLiteral("⌘F")},
        {"switchTab", "Switch to tab", QStringLiteral("⌘1-9")},
        {"closeTab", "Close tab", QStringLiteral("⌘W")},
        {"settings", "Settings", QStringLiteral("⌘,")},
        {"bold", "Bold", QStringLiteral("⌘B")},
        {"italic", "Italic", QStringLiteral("⌘I")},
        {"link", "Add a link to selected text", QStringLiteral("⌘K")},
    };
    const QList<Catalog::ShortcutRow>& rows = Catalog::inAppRows();
    ASSERT_EQ(rows.size(), std::size(expected));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].id, QString::fromLatin1(expected[i].id));
        EXPECT_EQ(rows[i].label, QString::fromLatin1(expected[i].label));
        EXPECT_EQ(rows[i].keys, QStringList {expected[i].chord}) << expected[i].id;
    }
    EXPECT_EQ(Catalog::chord(QString(), true, true), QStringList {QString()});
}

TEST(HelpShortcutCatalog, GlobalRowsFollowTheBindingsNow)
{
    const Catalog::LiveBindings starting = startingBindings();
    const QList<Catalog::ShortcutRow> rows = Catalog::globalRows(starting);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(ids(rows), (QStringList {"dictate", "meeting", "quickCapture"}));
    EXPECT_EQ(rows[0].keys, QStringList {QStringLiteral("⌥⌘Y")});
    EXPECT_EQ(rows[1].label, QStringLiteral("Start or stop a meeting"));
    EXPECT_EQ(rows[2].keys, QStringList {QStringLiteral("⌥⌘U")});

    // A cleared "meeting" drops its row; all three cleared start the card at the window's keys.
    Catalog::LiveBindings cleared = starting;
    cleared.meetingChord = std::nullopt;
    EXPECT_EQ(ids(Catalog::globalRows(cleared)), (QStringList {"dictate", "quickCapture"}));
    const QList<Catalog::Section> none = Catalog::sections({}, HelpPageView::labels());
    const auto& noneRows = std::get<QList<Catalog::ShortcutRow>>(none[0].content);
    EXPECT_EQ(noneRows.size(), 11);
    EXPECT_EQ(noneRows[0].id, QStringLiteral("searchOrAsk"));
    const QList<Catalog::Section> live = Catalog::sections(starting, HelpPageView::labels());
    const auto& all = std::get<QList<Catalog::ShortcutRow>>(live[0].content);
    EXPECT_EQ(all.size(), 14);
}

TEST(HelpLiveBindings, HintWritesModifiersInOneOrderAndDropsNamelessKeys)
{
    const struct {
        const char* name;
        std::optional<KeyChord> binding;
        std::optional<QString> hint;
    } cases[] = {
        {"unbound", std::nullopt, std::nullopt},
        {"no key", KeyChord {0, Qt::ControlModifier}, std::nullopt},
        {"the starting dictate key", ctrlAlt(Qt::Key_Y), QStringLiteral("⌥⌘Y")},
        {"re-recorded with shift", KeyChord {Qt::Key_Space, Qt::ShiftModifier | Qt::ControlModifier},
            QStringLiteral("⇧⌘Space")},
        {"super first", KeyChord {Qt::Key_D, Qt::MetaModifier | Qt::ShiftModifier | Qt::AltModifier},
            QStringLiteral("⌃⌥⇧D")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HelpLiveBindings::hint(c.binding), c.hint) << c.name;
}

TEST(HelpLiveBindings, CapsUseTheDesktopsKeyNamesInItsOrder)
{
    const struct {
        QString chord;
        QStringList caps;
    } cases[] = {
        {QStringLiteral("⌥⇧⌘N"), {"Ctrl", "Alt", "Shift", "N"}},
        {QStringLiteral("⌘,"), {"Ctrl", ","}},
        {QStringLiteral("⌘1-9"), {"Ctrl", "1-9"}},
        {QStringLiteral("⌥⌘Y"), {"Ctrl", "Alt", "Y"}},
        {QStringLiteral("⌃⌥⇧D"), {"Alt", "Shift", "Super", "D"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HelpLiveBindings::caps(c.chord), c.caps) << c.chord.toStdString();
}

TEST(HelpShortcutCatalog, QuickLinksFollowTheFlagsInOrder)
{
    EXPECT_TRUE(Catalog::quickLinks(std::nullopt, false, false, false).isEmpty());
    const auto phone = Catalog::quickLinks(std::nullopt, false, false, true);
    ASSERT_EQ(phone.size(), 1);
    EXPECT_EQ(phone[0].id, QStringLiteral("phoneNotes"));
    EXPECT_EQ(phone[0].tint, Catalog::QuickLinkTint::coral);
    const auto all = Catalog::quickLinks(QUrl(QStringLiteral("https://docs.example.org")), true, true, true);
    QStringList order;
    for (const auto& l : all)
        order << l.id;
    EXPECT_EQ(order, (QStringList {"docs", "connectAI", "actionItems", "phoneNotes"}));
    EXPECT_EQ(all[0].target, Catalog::QuickLinkTarget::docs);
    EXPECT_EQ(all[0].url, QUrl(QStringLiteral("https://docs.example.org")));
    EXPECT_EQ(all[2].tint, Catalog::QuickLinkTint::mint);
}

TEST(HelpShortcutCatalog, MarkdownRowsFollowTheSlashMenusOrderAndLabels)
{
    const QList<Catalog::MarkdownRow> rows = Catalog::markdownRows(HelpPageView::labels());
    QStringList codes;
    for (const auto& r : rows)
        codes << r.code + QLatin1Char(' ') + r.description;
    EXPECT_EQ(codes,
        (QStringList {"# Heading 1", "## Heading 2", "### Heading 3", "- Bulleted list", "1. Numbered list",
            "- [ ] To-do list", "> Quote", "``` Code block", "--- Divider"}));
    EXPECT_EQ(Catalog::markdownRows({{K::divider, QStringLiteral("Divider")}}),
        (QList<Catalog::MarkdownRow> {{K::divider, QStringLiteral("---"), QStringLiteral("Divider")}}));
    const QList<Catalog::Section> onlyShortcuts = Catalog::sections({}, {});
    ASSERT_EQ(onlyShortcuts.size(), 1);
    EXPECT_EQ(onlyShortcuts[0].id, QStringLiteral("shortcuts"));
}
