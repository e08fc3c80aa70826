#include "settings/help/HelpShortcutCatalog.h"

#include "design/L10n.h"
#include "design/MacTextMapping.h"
#include "design/QuietComponents.h"
#include "editor/inline/SlashMenuModel.h"

#include <QKeySequence>

namespace tollvane {

namespace {

const QChar kControl(0x2303);
const QChar kOption(0x2325);
const QChar kShift(0x21E7);
const QChar kCommand(0x2318);

QString libraryText(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Library"), QString::fromUtf8(english));
}

} // namespace

QList<HelpShortcutCatalog::QuickLink> HelpShortcutCatalog::quickLinks(
    const std::optional<QUrl>& docsURL, bool hasConnectAI, bool hasActionItems, bool hasPhoneNotes)
{
    QList<QuickLink> links;
    if (docsURL)
        links.append({QStringLiteral("docs"), libraryText("library.help.docs", "Read the docs"),
            libraryText("library.help.docs_subtitle", "Guides and answers"), QuickLinkTarget::docs, *docsURL,
            QuickLinkTint::yellow, QStringLiteral("book")});
    if (hasConnectAI)
        links.append({QStringLiteral("connectAI"), libraryText("library.help.connect_ai", "Connect an AI agent"),
            libraryText("library.help.connect_ai_subtitle", "Link Claude to your notes through MCP"),
            QuickLinkTarget::connectAI, {}, QuickLinkTint::grape, QStringLiteral("powerplug")});
    if (hasActionItems)
        links.append({QStringLiteral("actionItems"),
            libraryText("library.help.action_items", "Action items and reminders"),
            libraryText("library.help.action_items_subtitle", "Turn meeting notes into to-dos"),
            QuickLinkTarget::actionItems, {}, QuickLinkTint::mint, QStringLiteral("checkmark.circle")});
    if (hasPhoneNotes)
        links.append({QStringLiteral("phoneNotes"), libraryText("library.help.phone_notes", "Phone Notes from iPhone"),
            libraryText("library.help.phone_notes_subtitle", "Pair the iPhone app and sync captures"),
            QuickLinkTarget::phoneNotes, {}, QuickLinkTint::coral, QStringLiteral("iphone")});
    return links;
}

QStringList HelpShortcutCatalog::chord(const QString& key, bool shift, bool option)
{
    if (key.isEmpty())
        return {key};
    QString text;
    if (option)
        text += kOption;
    if (shift)
        text += kShift;
    text += kCommand;
    return {text + key};
}

QList<HelpShortcutCatalog::ShortcutRow> HelpShortcutCatalog::globalRows(const LiveBindings& live)
{
    const std::pair<ShortcutRow, std::optional<QString>> candidates[] = {
        {{QStringLiteral("dictate"), libraryText("library.help.dictate", "Dictate"), {}}, live.dictateChord},
        {{QStringLiteral("meeting"), libraryText("library.help.meeting", "Start or stop a meeting"), {}},
            live.meetingChord},
        {{QStringLiteral("quickCapture"), libraryText("library.help.quick_capture", "Quick capture to the vault"), {}},
            live.quickCaptureChord},
    };
    QList<ShortcutRow> rows;
    for (const auto& [row, chordText] : candidates)
        if (chordText && !chordText->isEmpty()) {
            ShortcutRow bound = row;
            bound.keys = {*chordText};
            rows.append(bound);
        }
    return rows;
}

const QList<HelpShortcutCatalog::ShortcutRow>& HelpShortcutCatalog::inAppRows()
{
    static const QList<ShortcutRow> rows = [] {
        const struct {
            const char* id;
            const char* key;
            const char* english;
            const char* chordKey;
            bool shift;
            bool option;
        } table[] = {
            {"searchOrAsk", "library.help.search_or_ask", "Search or ask", "K", false, false},
            {"newNote", "library.help.new_note", "New note", "N", false, false},
            {"newFolder", "library.help.new_folder", "New folder", "N", true, false},
            {"newSubfolder", "library.help.new_subfolder", "New subfolder", "N", true, true},
            {"find", "library.help.find", "Find in note", "F", false, false},
            {"switchTab", "library.help.switch_tab", "Switch to tab", "1-9", false, false},
            {"closeTab", "library.help.close_tab", "Close tab", "W", false, false},
            {"settings", "library.help.settings", "Settings", ",", false, false},
            {"bold", "library.help.bold", "Bold", "B", false, false},
            {"italic", "library.help.italic", "Italic", "I", false, false},
            {"link", "library.help.add_link", "Add a link to selected text", "K", false, false},
        };
        QList<ShortcutRow> out;
        for (const auto& r : table)
            out.append({QString::fromLatin1(r.id), libraryText(r.key, r.english),
                chord(QString::fromLatin1(r.chordKey), r.shift, r.option)});
        return out;
    }();
    return rows;
}

QList<HelpShortcutCatalog::MarkdownRow> HelpShortcutCatalog::markdownRows(
    const QMap<BlockInsertion::Kind, QString>& labels)
{
    using K = BlockInsertion::Kind;
    static const QMap<K, QString> codes {{K::h1, QStringLiteral("#")}, {K::h2, QStringLiteral("##")},
        {K::h3, QStringLiteral("###")}, {K::todo, QStringLiteral("- [ ]")}, {K::bullet, QStringLiteral("-")},
        {K::ordered, QStringLiteral("1.")}, {K::quote, QStringLiteral(">")}, {K::codeFence, QStringLiteral("```")},
        {K::divider, QStringLiteral("---")}};
    QList<MarkdownRow> rows;
    for (const SlashMenuModel::Item& item : SlashMenuModel::matchingItems(QStringView(), labels))
        rows.append({item.kind, codes.value(item.kind), item.label});
    return rows;
}

QList<HelpShortcutCatalog::Section> HelpShortcutCatalog::sections(
    const LiveBindings& live, const QMap<BlockInsertion::Kind, QString>& labels)
{
    QList<Section> out;
    const QList<ShortcutRow> rows = globalRows(live) + inAppRows();
    if (!rows.isEmpty())
        out.append({QStringLiteral("shortcuts"), libraryText("library.help.shortcuts_title", "Keyboard shortcuts"), rows});
    const QList<MarkdownRow> markdown = markdownRows(labels);
    if (!markdown.isEmpty())
        out.append({QStringLiteral("markdown"),
            libraryText("library.help.markdown_title", "Markdown and slash commands"), markdown});
    return out;
}

std::optional<QString> HelpLiveBindings::hint(const std::optional<KeyChord>& binding)
{
    if (!binding || binding->key == 0)
        return std::nullopt;
    const QString key = QKeySequence(QKeyCombination(Qt::NoModifier, Qt::Key(binding->key)))
                            .toString(QKeySequence::NativeText);
    if (key.isEmpty() || key == QString(QChar(0xFFFD)))
        return std::nullopt;
    QString text;
    if (binding->modifiers & Qt::MetaModifier)
        text += kControl;
    if (binding->modifiers & Qt::AltModifier)
        text += kOption;
    if (binding->modifiers & Qt::ShiftModifier)
        text += kShift;
    if (binding->modifiers & Qt::ControlModifier)
        text += kCommand;
    return text + key;
}

QStringList HelpLiveBindings::caps(const QString& chordText)
{
    const QStringList pieces = QuietKeycap::split(chordText);
    QStringList modifiers;
    QStringList rest;
    for (const QString& piece : pieces) {
        if (piece == QString(kControl))
            continue;
        if (piece.size() == 1 && (piece[0] == kCommand || piece[0] == kOption || piece[0] == kShift))
            modifiers << MacTextMapping::keyName(piece);
        else
            rest << piece;
    }
    // The desktop's order, whatever order the glyphs came in.
    QStringList ordered;
    for (const QString& name : {QStringLiteral("Ctrl"), QStringLiteral("Alt"), QStringLiteral("Shift")})
        if (modifiers.contains(name))
            ordered << name;
    // ⌃ is the key a binding holds as Meta, which Linux desktops call Super; MacTextMapping reads ⌃ as the Mac's
    // Control, which this catalogue never writes.
    if (pieces.contains(QString(kControl)))
        ordered << QStringLiteral("Super");
    return ordered + rest;
}

} // namespace tollvane
