#include "settings/views/AppearancePane.h"
#include "design/L10n.h"
#include "design/QuietPal.h"
#include "diagnostics/Analytics.h"
#include "diagnostics/AnalyticsEvent.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"
#include "services/PrefsStore.h"
#include "settings/views/AppearanceTilesView.h"
#include "settings/views/SettingsQuietViews.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tollvane {

namespace {

QString appearanceKey()
{
    return QString::fromLatin1(PrefsKey::appearance);
}

QString emojiKey()
{
    return QStringLiteral("sidebarShowsEmoji");
}

} // namespace

AppearancePaneView::AppearancePaneView(ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_tiles(new AppearanceTilesView(scheme, this))
{
    setObjectName(QStringLiteral("appearancePane"));
    const QuietPal pal(scheme);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(
        new SettingsSectionTitle(SettingsQuietStyle::text("settings.quiet.theme_heading", "Theme"), scheme, this));
    column->addWidget(m_tiles);
    column->addSpacing(14);
    column->addWidget(
        new SettingsSectionTitle(SettingsQuietStyle::text("settings.quiet.display_heading", "Display"), scheme, this));

    auto* rowContent = new QuietSettingsCard(scheme, this);
    auto* row = new QHBoxLayout(rowContent);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString emojiTitle
        = SettingsQuietStyle::text("settings.quiet.show_emoji_icons", "Show emoji icons in sidebar");
    texts->addWidget(SettingsQuietStyle::label(emojiTitle, 13, QFont::Normal, pal.ink, rowContent));
    texts->addWidget(SettingsQuietStyle::label(SettingsQuietStyle::text("settings.quiet.show_emoji_icons_subtitle",
                                                   "Show the icon you set on each page and folder."),
        12, QFont::Normal, pal.soft, rowContent));
    row->addLayout(texts, 1);
    m_emoji = new QuietSwitch(scheme, rowContent);
    m_emoji->setAccessibleName(emojiTitle);
    row->addWidget(m_emoji);
    rowContent->setMinimumHeight(52);
    column->addWidget(rowContent);

    UserDefaults& defaults = UserDefaults::standard();
    m_tiles->setSelection(Prefs::appearance());
    m_emoji->setChecked((!defaults.contains(emojiKey()) || defaults.boolean(emojiKey())));
    connect(m_tiles, &AppearanceTilesView::picked, this, [](const QString& value) {
        const QString before = Prefs::appearance();
        UserDefaults::standard().set(appearanceKey(), value);
        // Only a change is reported; the tile already chosen writes its value again and nothing more.
        if (value != before && Analytics::shared().isConfigured())
            Analytics::shared().capture(AnalyticsEvent::appearanceChanged(value));
    });
    connect(m_emoji, &QAbstractButton::toggled, this, [](bool on) { UserDefaults::standard().set(emojiKey(), on); });
    connect(&PrefsStore::shared(), &PrefsStore::changed, this, [this](const QString& key) {
        if (key == appearanceKey())
            m_tiles->setSelection(Prefs::appearance());
        else if (key == emojiKey())
            m_emoji->setChecked(
                !UserDefaults::standard().contains(emojiKey()) || UserDefaults::standard().boolean(emojiKey()));
    });
}

} // namespace tollvane
