#include "meetings/callapp/BrowserFamily.h"

#include "platform/audio/AudioAppIds.h"

namespace tollvane {

namespace {

struct BrowserRow {
    BrowserFamily family;
    QStringList ids;
};

// Arc has no Linux build, so its row is empty.
const std::vector<BrowserRow>& browserRows()
{
    static const std::vector<BrowserRow> table {
        {BrowserFamily::chrome,
            {QStringLiteral("com.google.Chrome"), QStringLiteral("google-chrome"),
                QStringLiteral("google-chrome-stable"), QStringLiteral("chrome"), QStringLiteral("chromium"),
                QStringLiteral("chromium-browser"), QStringLiteral("org.chromium.Chromium")}},
        {BrowserFamily::arc, {}},
        {BrowserFamily::brave,
            {QStringLiteral("com.brave.Browser"), QStringLiteral("brave"), QStringLiteral("brave-browser")}},
        {BrowserFamily::edge,
            {QStringLiteral("com.microsoft.Edge"), QStringLiteral("microsoft-edge"),
                QStringLiteral("microsoft-edge-stable"), QStringLiteral("msedge")}},
    };
    return table;
}

} // namespace

std::optional<BrowserFamily> BrowserFamilyInfo::from(const QString& bundleID)
{
    for (const BrowserRow& row : browserRows())
        if (AudioAppIds::matches(bundleID, row.ids))
            return row.family;
    if (AudioAppIds::isWebKitProcess(bundleID))
        return BrowserFamily::safari;
    return std::nullopt;
}

std::optional<BrowserFamily> BrowserFamilyInfo::from(const QString& bundleID, bool safariAnchored)
{
    if (!safariAnchored && AudioAppIds::matches(bundleID, AudioAppIds::webKitHelpers()))
        return std::nullopt;
    return from(bundleID);
}

QString BrowserFamilyInfo::name(BrowserFamily family)
{
    switch (family) {
    case BrowserFamily::chrome:
        return QStringLiteral("chrome");
    case BrowserFamily::arc:
        return QStringLiteral("arc");
    case BrowserFamily::brave:
        return QStringLiteral("brave");
    case BrowserFamily::edge:
        return QStringLiteral("edge");
    case BrowserFamily::safari:
        return QStringLiteral("safari");
    }
    return {};
}

} // namespace tollvane
