#include "settings/SettingsRoute.h"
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

} // namespace

QString SettingsSections::toRaw(SettingsSection section)
{
    for (const auto& [s, raw] : rawNames())
        if (s == section)
            return QString::fromLatin1(raw);
    return QStringLiteral("account");
}

SettingsSection SettingsSections::fromRaw(const std::optional<QString>& raw)
{
    if (raw)
        for (const auto& [s, name] : rawNames())
            if (*raw == QLatin1String(name))
                return s;
    return SettingsSection::account;
}

QList<SettingsSection> SettingsRail::visibleSections(bool secondBrainEnabled)
{
    using S = SettingsSection;
    QList<S> out = {S::account, S::essentials, S::appearance, S::dictation, S::meetings, S::privacy, S::noteStatuses,
        S::advanced};
    if (secondBrainEnabled)
        out.append(S::connectAI);
    out.append(S::cleanup);
    out.append(S::support);
    return out;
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

SettingsRoute::Nav SettingsRoute::open(EntryPoint entry, const Place& current, UserDefaults& defaults)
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
        preselect = SettingsSection::support;
        break;
    default:
        break;
    }
    if (preselect)
        defaults.set(QString::fromLatin1(selectedSectionKey), SettingsSections::toRaw(*preselect));
    if (current.nav.kind != Nav::Case::settings)
        returnPlace = current;
    return Nav{Nav::Case::settings, {}};
}

} // namespace tollvane
