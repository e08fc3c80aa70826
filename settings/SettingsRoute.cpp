#include "settings/SettingsRoute.h"
#include "design/L10n.h"
#include "platform/settings/UserDefaults.h"

namespace tollvane {

namespace {

const QList<std::pair<SettingsSection, const char*>>& rawNames()
{
    static const QList<std::pair<SettingsSection, const char*>> names = {{SettingsSection::account, "account"},
        {SettingsSection::essentials, "essentials"}, {SettingsSection::dictation, "dictation"},
        {SettingsSection::cleanup, "cleanup"}, {SettingsSection::meetings, "meetings"},
        {SettingsSection::privacy, "privacy"}, {SettingsSection::advanced, "advanced"},
        {SettingsSection::support, "support"}, {SettingsSection::appearance, "appearance"},
        {SettingsSection::connectAI, "connectAI"}, {SettingsSection::noteStatuses, "noteStatuses"}};
    return names;
}

struct SectionFacts {
    SettingsSection section;
    const char* symbol;
    const char* titleKey;
    const char* table;
    const char* english;
};

// In declared order.
const QList<SectionFacts>& sectionFacts()
{
    using S = SettingsSection;
    static const QList<SectionFacts> facts = {
        {S::account, "person.crop.circle", "settings.sidebar.account_title", "Settings", "Account"},
        {S::essentials, "star", "settings.sidebar.essentials_title", "Settings", "Essentials"},
        {S::dictation, "mic", "settings.sidebar.dictation_title", "Settings", "Dictation"},
        {S::cleanup, "wand.and.stars", "settings.sidebar.cleanup_title", "Settings", "AI model"},
        {S::meetings, "person.2", "settings.sidebar.meetings_title", "Settings", "Meetings"},
        {S::privacy, "hand.raised", "settings.sidebar.privacy_title", "Settings", "Privacy"},
        {S::advanced, "gearshape.2", "settings.sidebar.advanced_title", "Settings", "Advanced"},
        {S::support, "questionmark.bubble", "settings.sidebar.support_title", "Settings", "Help & Feedback"},
        {S::appearance, "circle.lefthalf.filled", "settings.essentials.appearance_title", "Settings", "Appearance"},
        {S::connectAI, "powerplug", "settings.quiet.connect_ai_title", "Settings", "Connect AI apps"},
        {S::noteStatuses, "circle.dashed", "library.status.pane_title", "Library", "Note statuses"},
    };
    return facts;
}

const SectionFacts& factsOf(SettingsSection section)
{
    for (const auto& f : sectionFacts())
        if (f.section == section)
            return f;
    return sectionFacts().front();
}

QString text(const char* key, const char* table, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QString::fromLatin1(table), QString::fromUtf8(english));
}

} // namespace

QList<SettingsSection> SettingsSections::allCases()
{
    QList<SettingsSection> out;
    for (const auto& f : sectionFacts())
        out.append(f.section);
    return out;
}

std::optional<SettingsSection> SettingsSections::parse(const QString& raw)
{
    for (const auto& [s, name] : rawNames())
        if (raw == QLatin1String(name))
            return s;
    return std::nullopt;
}

QString SettingsSections::title(SettingsSection section)
{
    const auto& f = factsOf(section);
    return text(f.titleKey, f.table, f.english);
}

QString SettingsSections::systemImage(SettingsSection section)
{
    return QString::fromLatin1(factsOf(section).symbol);
}

QString SettingsRailGroups::title(SettingsRailGroup group)
{
    switch (group) {
    case SettingsRailGroup::account:
        return text("settings.quiet.rail_group_account", "Settings", "Account");
    case SettingsRailGroup::workspace:
        return text("settings.quiet.rail_group_workspace", "Settings", "Workspace");
    case SettingsRailGroup::aiAndAgents:
        return text("settings.quiet.rail_group_ai", "Settings", "AI and agents");
    }
    return {};
}

QString SettingsSections::toRaw(SettingsSection section)
{
    for (const auto& [s, raw] : rawNames())
        if (s == section)
            return QString::fromLatin1(raw);
    return QStringLiteral("account");
}

SettingsSection SettingsSections::fromRaw(const std::optional<QString>& raw)
{
    return raw ? parse(*raw).value_or(SettingsSection::account) : SettingsSection::account;
}

QList<SettingsRail::Entry> SettingsRail::entries(bool secondBrainEnabled)
{
    using S = SettingsSection;
    using G = SettingsRailGroup;
    QList<S> ai;
    if (secondBrainEnabled)
        ai.append(S::connectAI);
    ai.append(S::cleanup);
    return {{G::account, {S::account, S::essentials, S::appearance}},
        {G::workspace, {S::dictation, S::meetings, S::privacy, S::noteStatuses, S::advanced}}, {G::aiAndAgents, ai}};
}

QList<SettingsSection> SettingsRail::visibleSections(bool secondBrainEnabled)
{
    QList<SettingsSection> out;
    for (const Entry& e : entries(secondBrainEnabled))
        out.append(e.sections);
    out.append(SettingsSection::support);
    return out;
}

QList<SettingsRail::Row> SettingsRail::inWindowRows(bool secondBrainEnabled)
{
    QList<Row> rows = {Row::backToApp()};
    for (const Entry& e : entries(secondBrainEnabled)) {
        rows.append(Row::ofGroup(e.group));
        for (SettingsSection s : e.sections)
            rows.append(Row::ofSection(s));
    }
    rows.append(Row::ofFooter(SettingsSection::support));
    return rows;
}

std::optional<QString> SettingsRail::paneSubtitle(SettingsSection section)
{
    switch (section) {
    case SettingsSection::appearance:
        return text("settings.quiet.appearance_subtitle", "Settings", "Choose how Tollvane looks on this Mac.");
    case SettingsSection::noteStatuses:
        return text("library.status.pane_blurb", "Library",
            "The statuses a note can have. Each note keeps the status name in its properties.");
    case SettingsSection::connectAI:
        return text("settings.connect.pane_subtitle", "Settings",
            "AI apps can read and add notes in your Tollvane cloud vault, with a key you control.");
    default:
        return std::nullopt;
    }
}

SettingsSection SettingsRail::resolve(SettingsSection section, bool secondBrainEnabled)
{
    return visibleSections(secondBrainEnabled).contains(section) ? section : SettingsSection::account;
}

SettingsSection SettingsRail::stepped(SettingsSection current, int step, bool secondBrainEnabled)
{
    const QList<SettingsSection> order = visibleSections(secondBrainEnabled);
    const SettingsSection resolved = resolve(current, secondBrainEnabled);
    const qsizetype at = order.indexOf(resolved);
    if (at < 0)
        return resolved;
    return order.at(std::clamp<qsizetype>(at + step, 0, order.size() - 1));
}

bool SettingsRoute::consume(UserDefaults& defaults, const QDateTime& now)
{
    const QString key = QString::fromLatin1(requestedAtKey);
    const double stamp = defaults.doubleValue(key);
    if (!(stamp > 0))
        return false;
    defaults.set(key, 0.0);
    const double age = double(now.toMSecsSinceEpoch()) / 1000.0 - stamp;
    return age >= -2 && age <= 30;
}

void SettingsRoute::open(EntryPoint entry, const Place& current, bool inSettings, UserDefaults& defaults)
{
    std::optional<SettingsSection> preselect;
    switch (entry) {
    case EntryPoint::sidebarBrandOrAccount:
        preselect = SettingsSection::account;
        break;
    case EntryPoint::sidebarConnectAI:
    case EntryPoint::helpConnectAI:
        preselect = SettingsSection::connectAI;
        break;
    case EntryPoint::helpFeedback:
    case EntryPoint::helpReport:
        preselect = SettingsSection::support;
        break;
    case EntryPoint::copilotModelPicker:
        preselect = SettingsSection::cleanup; // where the AI model pane is
        break;
    default:
        break;
    }
    if (preselect)
        defaults.set(QString::fromLatin1(selectedSectionKey), SettingsSections::toRaw(*preselect));
    if (!inSettings)
        returnPlace = current;
}

} // namespace tollvane
