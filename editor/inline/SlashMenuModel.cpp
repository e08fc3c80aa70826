#include "editor/inline/SlashMenuModel.h"

#include "design/L10n.h"
#include "markdown/MarkdownText.h"

namespace tollvane {

namespace {

using Case = SlashMenuRow::Kind::Case;

struct RowInfo {
    const char16_t* key; // null: not localized
    const char16_t* label;
    QSet<QString> aliases;
    const char16_t* description;
    const char16_t* hint;
    const char16_t* icon;
};

QString library(const char16_t* key, const char16_t* fallback)
{
    return L10n::string(QString::fromUtf16(key), u"Library"_qs, QString::fromUtf16(fallback));
}

const RowInfo& blockInfo(BlockInsertion::Kind kind)
{
    static const QMap<BlockInsertion::Kind, RowInfo> rows {
        {BlockInsertion::Kind::h1, {u"library.slash_menu.heading1", u"Heading 1", {u"h1"_qs, u"heading"_qs, u"heading1"_qs},
                                 u"Big section heading.", u"#", u"1.square"}},
        {BlockInsertion::Kind::h2, {u"library.slash_menu.heading2", u"Heading 2", {u"h2"_qs, u"heading"_qs, u"heading2"_qs},
                                 u"Medium section heading.", u"##", u"2.square"}},
        {BlockInsertion::Kind::h3, {u"library.slash_menu.heading3", u"Heading 3", {u"h3"_qs, u"heading"_qs, u"heading3"_qs},
                                 u"Small section heading.", u"###", u"3.square"}},
        {BlockInsertion::Kind::bullet, {u"library.slash_menu.bullet", u"Bulleted list", {u"bullet"_qs, u"list"_qs},
                                     u"A simple bulleted list.", u"-", u"list.bullet"}},
        {BlockInsertion::Kind::ordered, {u"library.slash_menu.ordered", u"Numbered list",
                                      {u"ordered"_qs, u"list"_qs, u"number"_qs, u"numbered"_qs}, u"A numbered list.",
                                      u"1.", u"list.number"}},
        {BlockInsertion::Kind::todo, {u"library.slash_menu.todo", u"To-do list",
                                   {u"todo"_qs, u"task"_qs, u"check"_qs, u"checklist"_qs},
                                   u"Track tasks with a checklist.", u"- [ ]", u"checklist"}},
        {BlockInsertion::Kind::quote, {u"library.slash_menu.quote", u"Quote", {u"quote"_qs}, u"Capture a quote.", u">",
                                    u"text.quote"}},
        {BlockInsertion::Kind::divider, {u"library.slash_menu.divider", u"Divider", {u"divider"_qs, u"rule"_qs, u"hr"_qs},
                                      u"A horizontal line to separate blocks.", u"---", u"minus"}},
        {BlockInsertion::Kind::codeFence, {u"library.slash_menu.code", u"Code block", {u"code"_qs, u"fence"_qs},
                                        u"Write code with syntax preserved.", u"```",
                                        u"chevron.left.forwardslash.chevron.right"}},
    };
    return *rows.find(kind);
}

const RowInfo& plainInfo(Case c)
{
    static const QMap<Case, RowInfo> rows {
        {Case::toggle, {u"library.slash_menu.toggle", u"Toggle",
                           {u"toggle"_qs, u"collapse"_qs, u"expand"_qs, u"fold"_qs, u"accordion"_qs, u"details"_qs,
                               u"disclosure"_qs},
                           u"A collapsible toggle block.", u"<details>", u"chevron.right"}},
        {Case::callout, {u"library.slash_menu.callout", u"Callout",
                            {u"callout"_qs, u"note"_qs, u"info"_qs, u"tip"_qs, u"warning"_qs, u"admonition"_qs,
                                u"aside"_qs},
                            u"A highlighted callout box with an icon.", u"> [!", u"exclamationmark.bubble"}},
        {Case::text, {u"library.slash_menu.text", u"Text", {u"text"_qs, u"paragraph"_qs, u"plain"_qs, u"body"_qs},
                         u"Plain paragraph text.", u"", u"text.alignleft"}},
        {Case::image, {u"library.slash_menu.image", u"Image", {u"image"_qs, u"photo"_qs, u"picture"_qs, u"file"_qs},
                          u"Embed an image from the vault.", u"![[", u"photo"}},
        {Case::table, {u"library.slash_menu.table", u"Table", {u"table"_qs, u"grid"_qs}, u"Add a simple table.", u"|",
                          u"tablecells"}},
        {Case::tableOfContents, {u"library.slash_menu.table_of_contents", u"Table of contents",
                                    {u"toc"_qs, u"contents"_qs, u"outline"_qs, u"headings"_qs, u"index"_qs,
                                        u"summary"_qs},
                                    u"A table of contents built from headings.", u"<!-- toc -->", u"list.bullet"}},
        {Case::linkToNote, {u"library.slash_menu.link_to_note", u"Link to note",
                               {u"link"_qs, u"note"_qs, u"wiki"_qs, u"mention"_qs},
                               u"Link to another note in the vault.", u"[[", u"link"}},
    };
    return *rows.find(c);
}

QSet<QString> toggleHeadingAliases(int n)
{
    const QString d = QString::number(n);
    return {u"th"_qs + d, u"toggleheading"_qs, u"toggle h"_qs + d, u"toggle heading "_qs + d};
}

} // namespace

bool SlashMenuModel::shouldTriggerOnSlash(QStringView text, qint64 caretLocation)
{
    const qint64 c = std::min<qint64>(caretLocation, text.size());
    if (c <= 0)
        return true;
    const auto lines = MarkdownText::splitLines(text);
    for (const TextRange& r : MarkdownEditorLineRanges::lineRanges(lines)) {
        if (r.containsOrEnds(int(c))) {
            if (c == r.location)
                return true;
            break;
        }
    }
    const QChar before = text[c - 1];
    return before == u' ' || before == u'\t' || before == u'\n';
}

std::optional<SlashMenuModel::OpenState> SlashMenuModel::updatedOpenState(
    QStringView text, qint64 k, const OpenState& open)
{
    const qint64 t = open.triggerLocation;
    if (t < 0 || t >= text.size() || text[t] != u'/')
        return std::nullopt;
    if (k <= t || k > text.size())
        return std::nullopt;
    return OpenState {t, text.mid(t + 1, k - t - 1).toString(), 0};
}

bool SlashMenuModel::matches(QStringView query, QStringView label, const QSet<QString>& aliases)
{
    const QString q = query.toString().toLower();
    if (q.isEmpty() || label.toString().toLower().contains(q))
        return true;
    for (const QString& alias : aliases)
        if (alias.contains(q))
            return true;
    return false;
}

const QMap<BlockInsertion::Kind, QSet<QString>>& SlashMenuModel::aliases()
{
    static const QMap<BlockInsertion::Kind, QSet<QString>> table = [] {
        QMap<BlockInsertion::Kind, QSet<QString>> out;
        for (BlockInsertion::Kind k : {BlockInsertion::Kind::h1, BlockInsertion::Kind::h2, BlockInsertion::Kind::h3, BlockInsertion::Kind::todo,
                 BlockInsertion::Kind::bullet, BlockInsertion::Kind::ordered, BlockInsertion::Kind::quote, BlockInsertion::Kind::codeFence,
                 BlockInsertion::Kind::divider})
            out.insert(k, blockInfo(k).aliases);
        return out;
    }();
    return table;
}

QList<SlashMenuModel::Item> SlashMenuModel::matchingItems(
    QStringView query, const QMap<BlockInsertion::Kind, QString>& labels)
{
    QList<Item> out;
    for (BlockInsertion::Kind k : {BlockInsertion::Kind::h1, BlockInsertion::Kind::h2, BlockInsertion::Kind::h3, BlockInsertion::Kind::bullet,
             BlockInsertion::Kind::ordered, BlockInsertion::Kind::todo, BlockInsertion::Kind::quote, BlockInsertion::Kind::codeFence,
             BlockInsertion::Kind::divider}) {
        const auto it = labels.constFind(k);
        if (it == labels.constEnd())
            continue;
        if (matches(query, *it, aliases().value(k)))
            out << Item {k, *it};
    }
    return out;
}

const QList<std::pair<SlashMenuRow::Group, QList<SlashMenuRow::Kind>>>& SlashMenuRow::sectionedOrder()
{
    using K = Kind;
    static const QList<std::pair<Group, QList<Kind>>> order {
        {Group::basicBlocks,
            {K::ofBlock(BlockInsertion::Kind::h1), K::ofBlock(BlockInsertion::Kind::h2), K::ofBlock(BlockInsertion::Kind::h3),
                K::ofBlock(BlockInsertion::Kind::bullet), K::ofBlock(BlockInsertion::Kind::ordered),
                K::ofBlock(BlockInsertion::Kind::todo), K::plain(Case::toggle), K::toggleHeading(1), K::toggleHeading(2),
                K::toggleHeading(3), K::ofBlock(BlockInsertion::Kind::quote), K::plain(Case::callout),
                K::ofBlock(BlockInsertion::Kind::divider), K::ofBlock(BlockInsertion::Kind::codeFence), K::plain(Case::text)}},
        {Group::media, {K::plain(Case::image)}},
        {Group::advanced, {K::plain(Case::table), K::plain(Case::tableOfContents), K::plain(Case::linkToNote)}},
    };
    return order;
}

QList<SlashMenuRow::Section> SlashMenuRow::sections(const QList<Item>& items)
{
    QList<Section> out;
    for (const auto& [group, kinds] : sectionedOrder()) {
        Section section {group, {}};
        for (const Kind& kind : kinds) {
            const auto it = std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.kind == kind; });
            if (it != items.end())
                section.items << *it;
        }
        if (!section.items.isEmpty())
            out << section;
    }
    return out;
}

QList<SlashMenuRow::Item> SlashMenuRow::flatItems(const QList<Section>& sections)
{
    QList<Item> out;
    for (const Section& s : sections)
        out << s.items;
    return out;
}

QString SlashMenuRow::description(const Kind& kind)
{
    if (kind.kase == Case::block)
        return QString::fromUtf16(blockInfo(kind.block).description);
    if (kind.kase == Case::toggleHeading)
        return u"A collapsible heading "_qs + QString::number(kind.level) + u'.';
    return QString::fromUtf16(plainInfo(kind.kase).description);
}

QString SlashMenuRow::shortcutHint(const Kind& kind)
{
    if (kind.kase == Case::block)
        return QString::fromUtf16(blockInfo(kind.block).hint);
    if (kind.kase == Case::toggleHeading)
        return u"<details> h"_qs + QString::number(kind.level);
    return QString::fromUtf16(plainInfo(kind.kase).hint);
}

QMap<BlockInsertion::Kind, QString> SlashMenuLabels::byKind()
{
    QMap<BlockInsertion::Kind, QString> out;
    for (BlockInsertion::Kind k : SlashMenuModel::aliases().keys())
        out.insert(k, library(blockInfo(k).key, blockInfo(k).label));
    return out;
}

QMap<int, QString> SlashMenuLabels::toggleHeadingLabels()
{
    return {{1, u"Toggle heading 1"_qs}, {2, u"Toggle heading 2"_qs}, {3, u"Toggle heading 3"_qs}};
}

QString SlashMenuLabels::label(const SlashMenuRow::Kind& kind)
{
    if (kind.kase == Case::block)
        return library(blockInfo(kind.block).key, blockInfo(kind.block).label);
    if (kind.kase == Case::toggleHeading)
        return toggleHeadingLabels().value(kind.level);
    return library(plainInfo(kind.kase).key, plainInfo(kind.kase).label);
}

QString SlashMenuLabels::icon(const SlashMenuRow::Kind& kind)
{
    if (kind.kase == Case::block)
        return QString::fromUtf16(blockInfo(kind.block).icon);
    if (kind.kase == Case::toggleHeading)
        return u"chevron.right.square.fill"_qs;
    return QString::fromUtf16(plainInfo(kind.kase).icon);
}

QList<SlashMenuRow::Section> SlashMenuSections::sections(QStringView query)
{
    QList<SlashMenuRow::Item> candidates;
    for (const auto& item : SlashMenuModel::matchingItems(query, SlashMenuLabels::byKind()))
        candidates << SlashMenuRow::Item {SlashMenuRow::Kind::ofBlock(item.kind), item.label};
    for (Case c : {Case::table, Case::linkToNote, Case::image, Case::toggle, Case::tableOfContents, Case::callout,
             Case::text}) {
        const auto kind = SlashMenuRow::Kind::plain(c);
        const QString label = SlashMenuLabels::label(kind);
        if (SlashMenuModel::matches(query, label, plainInfo(c).aliases))
            candidates << SlashMenuRow::Item {kind, label};
    }
    const auto headingLabels = SlashMenuLabels::toggleHeadingLabels();
    for (int level = 1; level <= 3; ++level)
        if (SlashMenuModel::matches(query, headingLabels.value(level), toggleHeadingAliases(level)))
            candidates << SlashMenuRow::Item {SlashMenuRow::Kind::toggleHeading(level), headingLabels.value(level)};
    return SlashMenuRow::sections(candidates);
}

QList<SlashMenuRow::Item> SlashMenuSections::items(QStringView query)
{
    return SlashMenuRow::flatItems(sections(query));
}

} // namespace tollvane
