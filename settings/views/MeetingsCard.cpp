#include "settings/views/MeetingsCard.h"

#include "design/Brand.h"
#include "design/L10n.h"
#include "design/QuietPal.h"
#include "meetings/calendar/CalendarProbe.h"
#include "meetings/calendar/CalendarSourceStore.h"
#include "meetings/lane/MeetingSpeechGate.h"
#include "meetings/scratch/views/MeetingTemplateEditorSheet.h"
#include "meetings/templates/MeetingTemplate.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"
#include "services/PrefsStore.h"
#include "settings/views/MeetingsGridLayout.h"
#include "settings/views/SettingsPageState.h"
#include "settings/views/SettingsPageView.h"
#include "settings/views/SettingsQuietViews.h"
#include "vault/VaultLocation.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace tollvane {

namespace {

using Style = SettingsQuietStyle;

QString meetingsPrefKey(const char* k)
{
    return QString::fromLatin1(k);
}

QPushButton* meetingsSmallButton(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    b->setCursor(Qt::PointingHandCursor);
    QFont f = b->font();
    f.setPixelSize(11);
    b->setFont(f);
    return b;
}

void meetingsClearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        else if (QLayout* inner = item->layout())
            meetingsClearLayout(inner);
        delete item;
    }
}

// Our own mark for a call application: its initial on a rounded square of a palette colour.
class PlatformGlyph : public QWidget {
public:
    PlatformGlyph(QString letter, QColor color, QWidget* parent)
        : QWidget(parent)
        , m_letter(std::move(letter))
        , m_color(std::move(color))
    {
        setFixedSize(30, 30);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor wash = m_color;
        wash.setAlphaF(0.18f);
        p.setPen(Qt::NoPen);
        p.setBrush(wash);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        QFont f = font();
        f.setPixelSize(15);
        f.setWeight(QFont::Black);
        p.setFont(f);
        p.setPen(m_color);
        p.drawText(rect(), Qt::AlignCenter, m_letter);
    }

private:
    QString m_letter;
    QColor m_color;
};

QColor meetingsGlyphColor(const QString& id, const QuietPal& pal)
{
    if (id == QLatin1String("slack"))
        return pal.grape;
    if (id == QLatin1String("zoom"))
        return pal.sky;
    if (id == QLatin1String("teams"))
        return pal.pond;
    if (id == QLatin1String("googleMeet"))
        return pal.mint;
    return pal.coral;
}

// A source as the list shows it: a file by its path, a feed by its address without the query, where a private
// token usually rides.
QString meetingsShownSource(const QString& source)
{
    const QUrl url(source);
    if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("webcal")
        || url.scheme() == QLatin1String("http")) {
        QString shown = url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
        if (url.hasQuery())
            shown += QStringLiteral("?…");
        return shown;
    }
    return source;
}

} // namespace

std::optional<QString> MeetingTemplateDefaultPlan::next(const std::optional<QString>& current, const Action& action)
{
    switch (action.kind) {
    case Kind::setDefault:
        return action.id;
    case Kind::clearDefault:
        return std::nullopt;
    case Kind::templateDeleted:
        return current == action.id ? std::nullopt : current;
    }
    return current;
}

QString MeetingsCard::detectionToggleTitle(const MeetingPlatformCatalog::Platform& platform)
{
    const QString& id = platform.id;
    if (id == QLatin1String("slack"))
        return Style::text("settings.meetings.slack_huddles_toggle", "Auto-detect Slack Huddles");
    if (id == QLatin1String("zoom"))
        return Style::text("settings.meetings.zoom_toggle", "Auto-detect Zoom");
    if (id == QLatin1String("teams"))
        return Style::text("settings.meetings.teams_toggle", "Auto-detect Microsoft Teams");
    if (id == QLatin1String("googleMeet"))
        return Style::text("settings.meetings.google_meet_toggle", "Auto-detect Google Meet calls");
    return Style::text("settings.meetings.discord_toggle", "Auto-detect Discord calls");
}

QString MeetingsCard::detectionHelperText(const MeetingPlatformCatalog::Platform& platform)
{
    const QString& id = platform.id;
    if (id == QLatin1String("slack"))
        return Style::text("settings.meetings.slack_huddles_helper",
            "Automatically starts meeting capture when you join a Slack Huddle.");
    if (id == QLatin1String("zoom"))
        return Style::text(
            "settings.meetings.zoom_helper", "Automatically starts meeting capture when you join a Zoom call.");
    if (id == QLatin1String("teams"))
        return Style::text("settings.meetings.teams_helper",
            "Automatically starts meeting capture when you join a Teams call, in the app or your browser.");
    if (id == QLatin1String("googleMeet"))
        return Style::text("settings.meetings.google_meet_helper",
            "Automatically starts meeting capture when you join a Google Meet call in your browser.");
    return Style::text(
        "settings.meetings.discord_helper", "Automatically starts meeting capture when you join a Discord voice call.");
}

std::optional<MeetingTemplateStore> MeetingsCard::templateStore()
{
    const std::optional<QString> root = VaultLocation::root();
    if (!root || !QFileInfo(*root).isDir())
        return std::nullopt;
    return MeetingTemplateStore::onDisk(MeetingTemplateStore::folder(*root), vaultcrypto::VaultCryptoSession::current());
}

MeetingsCard::MeetingsCard(ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_scheme(scheme)
{
    setObjectName(QStringLiteral("meetingsCard"));
    const QuietPal pal(scheme);
    QWidget* card = nullptr;
    QVBoxLayout* column = Style::cardColumn(this, scheme, 14, &card);

    column->addWidget(
        Style::label(Style::text("settings.meetings.section_label", "Meetings"), 13, QFont::DemiBold, pal.ink, card));

    auto* tiles = new QWidget(card);
    auto* grid = new MeetingsGridLayout(tiles);
    for (const MeetingPlatformCatalog::Platform& platform : MeetingPlatformCatalog::platforms()) {
        auto* tile = new QuietSettingsCard(scheme, tiles);
        tile->setObjectName(QStringLiteral("platformTile.") + platform.id);
        tile->setToolTip(detectionHelperText(platform));
        auto* inside = new QVBoxLayout(tile);
        inside->setContentsMargins(12, 12, 12, 12);
        inside->setSpacing(8);
        auto* top = new QHBoxLayout;
        top->addWidget(new PlatformGlyph(platform.displayName.left(1), meetingsGlyphColor(platform.id, pal), tile));
        top->addStretch(1);
        auto* toggle = new QuietSwitch(scheme, tile);
        toggle->setObjectName(QStringLiteral("detect.") + platform.id);
        toggle->setAccessibleName(detectionToggleTitle(platform));
        toggle->setCheckable(true);
        top->addWidget(toggle, 0, Qt::AlignVCenter);
        inside->addLayout(top);
        inside->addWidget(Style::label(platform.displayName, 13.5, QFont::Black, pal.ink, tile));
        QLabel* hint = Style::label(detectionHelperText(platform), 10, QFont::Normal, pal.soft, tile);
        hint->setMaximumHeight(hint->fontMetrics().lineSpacing() * 3 + 2);
        inside->addWidget(hint);
        inside->addStretch(1);
        grid->addWidget(tile);
        m_detection.append({platform.id, toggle});
        const QString storageKey = platform.appStorageKey;
        connect(toggle, &QAbstractButton::clicked, this,
            [storageKey](bool on) { UserDefaults::standard().set(storageKey, on); });
    }
    column->addWidget(tiles);

    column->addWidget(Style::divider(pal, card));
    column->addWidget(Style::label(
        L10n::string(QStringLiteral("disclosures.meetings_card_consent_caption"), QStringLiteral("Disclosures"),
            QStringLiteral("You are responsible for telling everyone on the call that it is being recorded. Some "
                           "places require their consent.")),
        11, QFont::Normal, pal.soft, card));
    // How speech is found in the meeting's audio, as the model's search found it: by the voice model when a whole copy
    // is there (with any damaged one it passed over named), else by loudness.
    const MeetingVoiceModelStatus voiceModel = MeetingSpeechGate::shared().modelStatus();
    const QString damagedCopies = voiceModel.damaged.join(QStringLiteral(", "));
    QString speechDetectionText;
    switch (voiceModel.state) {
    case MeetingVoiceModelStatus::State::loaded:
        speechDetectionText = voiceModel.damaged.isEmpty()
            ? Style::text(
                "settings.meetings.vad_model_ready", "Speech in a meeting is found by the voice-activity model.")
            : Style::text("settings.meetings.vad_model_damaged_skipped",
                "Speech in a meeting is found by the voice-activity model. A damaged copy of it was skipped, and "
                "you can delete it: %1")
                  .arg(damagedCopies);
        break;
    case MeetingVoiceModelStatus::State::damaged:
        speechDetectionText = Style::text("settings.meetings.vad_model_damaged",
            "The voice-activity model is damaged (%1), so speech in a meeting is found by its loudness alone. "
            "Tollvane's install step fetches a good copy.")
                                  .arg(damagedCopies);
        break;
    case MeetingVoiceModelStatus::State::missing:
        speechDetectionText = Style::text("settings.meetings.vad_model_missing",
            "The voice-activity model (silero_vad_v5.onnx) is not installed, so speech in a meeting is found by "
            "its loudness alone, and steady background noise reaches the transcriber. Tollvane's install step "
            "fetches the model.");
        break;
    }
    QLabel* speechDetection = Style::label(speechDetectionText, 11, QFont::Normal, pal.soft, card);
    speechDetection->setObjectName(QStringLiteral("meetingsSpeechDetection"));
    speechDetection->setWordWrap(true);
    column->addWidget(speechDetection);
    column->addWidget(Style::divider(pal, card));

    QVBoxLayout* hook = Style::labeledBlock(column,
        Style::text("settings.meetings.meeting_hook_section_title", "Post-meeting hook"),
        Style::text("settings.meetings.meeting_hook_warning",
            "This hook runs with Tollvane's permissions and receives the meeting transcript."),
        pal, card);
    auto* hookSwitchRow = new QuietSwitchRow(
        Style::text("settings.meetings.meeting_hook_toggle", "Run a script when a meeting ends"), scheme, card);
    m_hook = hookSwitchRow->control();
    m_hook->setObjectName(QStringLiteral("meetingHookSwitch"));
    hook->addWidget(hookSwitchRow);
    m_hookRow = new QWidget(card);
    auto* hookRow = new QHBoxLayout(m_hookRow);
    hookRow->setContentsMargins(0, 0, 0, 0);
    hookRow->setSpacing(8);
    m_hookPath = new QLineEdit(m_hookRow);
    m_hookPath->setObjectName(QStringLiteral("meetingHookPath"));
    m_hookPath->setAccessibleName(Style::text("settings.meetings.meeting_hook_path_field_label", "Script path"));
    m_hookPath->setPlaceholderText(QStringLiteral("/absolute/path/to/script"));
    hookRow->addWidget(m_hookPath, 1);
    QPushButton* browse = meetingsSmallButton(Style::text("settings.meetings.meeting_hook_browse_button", "Browse"),
        QStringLiteral("meetingHookBrowse"), m_hookRow);
    hookRow->addWidget(browse);
    hook->addWidget(m_hookRow);
    connect(m_hook, &QAbstractButton::clicked, this,
        [](bool on) { UserDefaults::standard().set(meetingsPrefKey(PrefsKey::meetingHookEnabled), on); });
    connect(m_hookPath, &QLineEdit::textEdited, this,
        [](const QString& text) { UserDefaults::standard().set(meetingsPrefKey(PrefsKey::meetingHookPath), text); });
    connect(browse, &QPushButton::clicked, this, &MeetingsCard::browseForHookPath);

    column->addWidget(Style::divider(pal, card));
    QVBoxLayout* calendar = Style::labeledBlock(column,
        Style::text("settings.meetings.calendar.section_title", "Calendar"),
        Style::text("settings.meetings.calendar.helper",
            "Tollvane reads the event that overlaps your call and uses its title and guest list, from the calendar "
            "files and addresses you add here."),
        pal, card);
    auto* calendarRow = new QuietSwitchRow(
        Style::text("settings.meetings.calendar.toggle", "Use my calendar to title meetings"), scheme, card);
    m_calendar = calendarRow->control();
    m_calendar->setObjectName(QStringLiteral("calendarSwitch"));
    calendar->addWidget(calendarRow);
    m_leadRow = new QWidget(card);
    auto* leadRow = new QHBoxLayout(m_leadRow);
    leadRow->setContentsMargins(0, 0, 0, 0);
    leadRow->setSpacing(8);
    m_leadLabel = Style::label(QString(), 12, QFont::Normal, pal.ink, m_leadRow);
    m_leadLabel->setWordWrap(false);
    leadRow->addWidget(m_leadLabel);
    m_lead = new QSpinBox(m_leadRow);
    m_lead->setObjectName(QStringLiteral("calendarLeadMinutes"));
    m_lead->setRange(1, 60);
    m_lead->setSingleStep(1);
    leadRow->addWidget(m_lead);
    leadRow->addStretch(1);
    calendar->addWidget(m_leadRow);

    m_sources = new QWidget(card);
    auto* sources = new QVBoxLayout(m_sources);
    sources->setContentsMargins(0, 0, 0, 0);
    sources->setSpacing(6);
    sources->addWidget(Style::label(Style::text("settings.meetings.calendar.sources_title", "Calendars to read"), 12,
        QFont::Medium, pal.ink, m_sources));
    m_sourcesColumn = new QVBoxLayout;
    m_sourcesColumn->setSpacing(4);
    sources->addLayout(m_sourcesColumn);
    auto* addRow = new QHBoxLayout;
    addRow->setSpacing(8);
    QPushButton* addFile = meetingsSmallButton(Style::text("settings.meetings.calendar.add_file_button", "Add calendar file…"),
        QStringLiteral("calendarAddFile"), m_sources);
    addRow->addWidget(addFile);
    m_subscribeField = new QLineEdit(m_sources);
    m_subscribeField->setObjectName(QStringLiteral("calendarSubscribeField"));
    m_subscribeField->setPlaceholderText(QStringLiteral("https://…/calendar.ics"));
    addRow->addWidget(m_subscribeField, 1);
    QPushButton* subscribe = meetingsSmallButton(Style::text("settings.meetings.calendar.subscribe_button", "Subscribe"),
        QStringLiteral("calendarSubscribe"), m_sources);
    addRow->addWidget(subscribe);
    sources->addLayout(addRow);
    calendar->addWidget(m_sources);
    connect(m_calendar, &QAbstractButton::clicked, this, [](bool on) {
        UserDefaults::standard().set(meetingsPrefKey(PrefsKey::calendarConnectionEnabled), on);
        // Turning it off only stops the reminders from posting: the watch reads the switch at every refresh.
        if (on)
            CalendarProbe::logAccessDecision(CalendarSourceStore::shared());
    });
    connect(m_lead, &QSpinBox::valueChanged, this, [this](int minutes) {
        if (!m_refreshing)
            UserDefaults::standard().set(meetingsPrefKey(PrefsKey::calendarReminderLeadMinutes), minutes);
    });
    connect(addFile, &QPushButton::clicked, this, &MeetingsCard::browseForCalendarFile);
    const auto subscribeTyped = [this] {
        const QString typed = m_subscribeField->text().trimmed();
        if (!CalendarSourceStore::subscriptionUrl(typed))
            return;
        addCalendarSource(typed);
        m_subscribeField->clear();
    };
    connect(subscribe, &QPushButton::clicked, this, subscribeTyped);
    connect(m_subscribeField, &QLineEdit::returnPressed, this, subscribeTyped);

    column->addWidget(Style::divider(pal, card));
    m_templates = new QWidget(card);
    m_templates->setObjectName(QStringLiteral("meetingTemplatesBlock"));
    m_templatesColumn = new QVBoxLayout(m_templates);
    m_templatesColumn->setContentsMargins(0, 0, 0, 0);
    m_templatesColumn->setSpacing(6);
    column->addWidget(m_templates);

    connect(&PrefsStore::shared(), &PrefsStore::changed, this, [this](const QString& k) {
        static const QStringList watched = [] {
            QStringList keys {meetingsPrefKey(PrefsKey::meetingHookEnabled), meetingsPrefKey(PrefsKey::meetingHookPath),
                meetingsPrefKey(PrefsKey::calendarConnectionEnabled), meetingsPrefKey(PrefsKey::calendarReminderLeadMinutes),
                meetingsPrefKey(PrefsKey::calendarSources)};
            for (const auto& platform : MeetingPlatformCatalog::platforms())
                keys << platform.appStorageKey;
            return keys;
        }();
        if (watched.contains(k))
            refresh();
        if (k == meetingsPrefKey(PrefsKey::calendarSources))
            rebuildSources();
        if (k == meetingsPrefKey(PrefsKey::defaultMeetingTemplateID) || k == meetingsPrefKey(PrefsKey::vaultFolderPath))
            rebuildTemplates();
    });
    connect(&pageState(), &SettingsPageState::sheetsChanged, this, &MeetingsCard::presentPendingEditor);
    refresh();
    rebuildSources();
    rebuildTemplates();
    // A request made before this pane existed (another part asked for the editor) opens once the pane shows.
    QTimer::singleShot(0, this, &MeetingsCard::presentPendingEditor);
}

MeetingsCard::~MeetingsCard() = default;

SettingsPageState& MeetingsCard::pageState()
{
    if (SettingsPageState* page = SettingsPageView::stateOf(this))
        return *page;
    if (!m_ownState)
        m_ownState = new SettingsPageState(this);
    return *m_ownState;
}

QuietSwitch* MeetingsCard::detectionSwitch(const QString& platformId) const
{
    for (const auto& [id, toggle] : m_detection)
        if (id == platformId)
            return toggle;
    return nullptr;
}

void MeetingsCard::refresh()
{
    m_refreshing = true;
    for (const MeetingPlatformCatalog::Platform& platform : MeetingPlatformCatalog::platforms())
        if (QuietSwitch* toggle = detectionSwitch(platform.id))
            toggle->setChecked(platform.isEnabled());
    const bool hookOn = Prefs::meetingHookEnabled();
    m_hook->setChecked(hookOn);
    m_hookRow->setVisible(hookOn);
    if (!m_hookPath->hasFocus())
        m_hookPath->setText(UserDefaults::standard().string(meetingsPrefKey(PrefsKey::meetingHookPath)).value_or(QString()));
    const bool calendarOn = Prefs::calendarConnectionEnabled();
    m_calendar->setChecked(calendarOn);
    m_leadRow->setVisible(calendarOn);
    m_sources->setVisible(calendarOn);
    const int lead = int(std::clamp<qint64>(Prefs::calendarReminderLeadMinutes(), 1, 60));
    m_lead->setValue(lead);
    m_leadLabel->setText(
        Style::text("settings.meetings.calendar.lead_minutes_label", "Remind me this many minutes before a call:"));
    m_refreshing = false;
}

QStringList MeetingsCard::calendarSourceRows() const
{
    QStringList rows;
    for (const QString& source : Prefs::calendarSources())
        rows << meetingsShownSource(source);
    return rows;
}

void MeetingsCard::rebuildSources()
{
    meetingsClearLayout(m_sourcesColumn);
    const QuietPal pal(m_scheme);
    const QStringList sources = Prefs::calendarSources();
    if (sources.isEmpty())
        m_sourcesColumn->addWidget(Style::label(Style::text("settings.meetings.calendar.no_sources",
                                                    "No calendars yet. Add an .ics file or subscribe to a calendar's "
                                                    "address."),
            11, QFont::Normal, pal.soft, m_sources));
    for (const QString& source : sources) {
        auto* row = new QWidget(m_sources);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        QLabel* name = Style::label(meetingsShownSource(source), 12, QFont::Normal, pal.ink, row);
        name->setWordWrap(false);
        name->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->addWidget(name, 1);
        QPushButton* remove = meetingsSmallButton(
            Style::text("settings.meetings.calendar.remove_button", "Remove"), QStringLiteral("calendarRemove"), row);
        line->addWidget(remove);
        connect(remove, &QPushButton::clicked, this, [this, source] { removeCalendarSource(source); });
        m_sourcesColumn->addWidget(row);
    }
}

void MeetingsCard::addCalendarSource(const QString& source)
{
    QStringList sources = Prefs::calendarSources();
    if (source.trimmed().isEmpty() || sources.contains(source))
        return;
    sources << source;
    UserDefaults::standard().set(meetingsPrefKey(PrefsKey::calendarSources), sources);
    if (Prefs::calendarConnectionEnabled())
        CalendarProbe::logAccessDecision(CalendarSourceStore::shared());
}

void MeetingsCard::removeCalendarSource(const QString& source)
{
    QStringList sources = Prefs::calendarSources();
    if (sources.removeAll(source) == 0)
        return;
    UserDefaults::standard().set(meetingsPrefKey(PrefsKey::calendarSources), sources);
}

void MeetingsCard::browseForCalendarFile()
{
    std::optional<QString> chosen;
    if (chooseCalendarFile)
        chosen = chooseCalendarFile();
    else {
        const QString path = QFileDialog::getOpenFileName(window(),
            Style::text("settings.meetings.calendar.add_file_button", "Add calendar file…"), QDir::homePath(),
            QStringLiteral("iCalendar (*.ics)"));
        if (!path.isEmpty())
            chosen = path;
    }
    if (chosen)
        addCalendarSource(*chosen);
}

void MeetingsCard::browseForHookPath()
{
    std::optional<QString> chosen;
    if (chooseHookFile)
        chosen = chooseHookFile();
    else {
        QFileDialog dialog(window());
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setLabelText(
            QFileDialog::Accept, Style::text("settings.meetings.meeting_hook_browse_button", "Browse"));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().front();
    }
    if (chosen)
        UserDefaults::standard().set(meetingsPrefKey(PrefsKey::meetingHookPath), *chosen);
}

void MeetingsCard::applyDefaultAction(const MeetingTemplateDefaultPlan::Action& action)
{
    Prefs::setDefaultMeetingTemplateID(MeetingTemplateDefaultPlan::next(Prefs::defaultMeetingTemplateID(), action));
    rebuildTemplates();
}

void MeetingsCard::confirmDelete(const QString& id)
{
    const std::optional<MeetingTemplateStore> store = templateStore();
    // Without a store, or when the file stays, the template is still there: so is its place as the default.
    if (store && store->deleteTemplate(id).isOk())
        applyDefaultAction({MeetingTemplateDefaultPlan::Kind::templateDeleted, id});
    else
        rebuildTemplates();
}

void MeetingsCard::rebuildTemplates()
{
    meetingsClearLayout(m_templatesColumn);
    const QuietPal pal(m_scheme);
    QWidget* parent = m_templates;
    m_templatesColumn->addWidget(Style::label(
        Style::text("settings.meetings.templates.section_title", "Meeting templates"), 13, QFont::Medium, pal.ink,
        parent));
    const std::optional<MeetingTemplateStore> store = templateStore();
    const QString newText = Style::text("settings.meetings.templates.new_button", "New template");
    if (!store) {
        m_templatesColumn->addWidget(Style::label(
            Style::text("settings.meetings.templates.vault_unusable_message", "Set a vault folder to use templates."),
            11, QFont::Normal, pal.soft, parent));
        QPushButton* create = meetingsSmallButton(newText, QStringLiteral("templateNew"), parent);
        create->setEnabled(false);
        m_templatesColumn->addWidget(create, 0, Qt::AlignLeft);
        return;
    }
    const QList<MeetingTemplate> custom = store->load();
    if (custom.isEmpty()) {
        m_templatesColumn->addWidget(Style::label(Style::text("settings.meetings.templates.empty_state_message",
                                                      "No templates yet. Meeting notes use the plain default outline "
                                                      "until you add one."),
            11, QFont::Normal, pal.soft, parent));
        QPushButton* starter = meetingsSmallButton(
            Style::text("settings.meetings.templates.use_starter_button", "Use the Sales call starter"),
            QStringLiteral("templateStarter"), parent);
        connect(starter, &QPushButton::clicked, this, [this] {
            if (const auto s = templateStore())
                s->create(MeetingTemplate::starter().name, MeetingTemplate::starter().sections);
            rebuildTemplates();
        });
        m_templatesColumn->addWidget(starter, 0, Qt::AlignLeft);
    }
    const std::optional<QString> current = Prefs::defaultMeetingTemplateID();
    for (const MeetingTemplateCatalog::Entry& entry :
        MeetingTemplateCatalog::merged(MeetingTemplateCatalog::builtins(), custom)) {
        const MeetingTemplate& t = entry.meetingTemplate;
        auto* row = new QWidget(parent);
        row->setObjectName(QStringLiteral("templateRow.") + t.id);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        QLabel* name = Style::label(t.name, 13, QFont::Normal, pal.ink, row);
        name->setWordWrap(false);
        line->addWidget(name);
        const bool custom = entry.origin == MeetingTemplateCatalog::Origin::custom;
        if (!custom)
            line->addWidget(Style::label(
                Style::text("settings.meetings.templates.built_in_tag", "Built in"), 11, QFont::Normal, pal.soft, row));
        if (current == t.id) {
            QLabel* tag = Style::label(
                Style::text("settings.meetings.templates.default_tag", "Default"), 11, QFont::Medium, Brand::mint(), row);
            tag->setObjectName(QStringLiteral("templateDefaultTag"));
            line->addWidget(tag);
        } else {
            QPushButton* makeDefault
                = meetingsSmallButton(Style::text("settings.meetings.templates.set_as_default_button", "Set as default"),
                    QStringLiteral("templateSetDefault.") + t.id, row);
            const QString id = t.id;
            connect(makeDefault, &QPushButton::clicked, this,
                [this, id] { applyDefaultAction({MeetingTemplateDefaultPlan::Kind::setDefault, id}); });
            line->addWidget(makeDefault);
        }
        line->addStretch(1);
        if (custom) {
            const QString id = t.id;
            QPushButton* edit = meetingsSmallButton(Style::text("settings.meetings.templates.edit_button", "Edit"),
                QStringLiteral("templateEdit.") + id, row);
            QPushButton* duplicate = meetingsSmallButton(Style::text("settings.meetings.templates.duplicate_button", "Duplicate"),
                QStringLiteral("templateDuplicate.") + id, row);
            QPushButton* remove = meetingsSmallButton(Style::text("settings.meetings.templates.delete_button", "Delete"),
                QStringLiteral("templateDelete.") + id, row);
            QPalette destructive = remove->palette();
            destructive.setColor(QPalette::ButtonText, Brand::coral());
            remove->setPalette(destructive);
            connect(edit, &QPushButton::clicked, this, [this, id] { pageState().openMeetingTemplateEditor(id); });
            connect(duplicate, &QPushButton::clicked, this, [this, id] {
                if (const auto s = templateStore())
                    s->duplicate(id);
                rebuildTemplates();
            });
            connect(remove, &QPushButton::clicked, this, [this, id] {
                bool confirmed = false;
                if (confirmDeleteDialog)
                    confirmed = confirmDeleteDialog();
                else {
                    QMessageBox box(QMessageBox::Warning,
                        Style::text("settings.meetings.templates.delete_confirm_title", "Delete this template?"),
                        Style::text("settings.meetings.templates.delete_confirm_title", "Delete this template?"),
                        QMessageBox::NoButton, window());
                    box.setInformativeText(
                        Style::text("settings.meetings.templates.delete_confirm_message", "This cannot be undone."));
                    QPushButton* yes = box.addButton(
                        Style::text("settings.meetings.templates.delete_button", "Delete"), QMessageBox::DestructiveRole);
                    box.addButton(Style::text("settings.support.cancel_button", "Cancel"), QMessageBox::RejectRole);
                    box.exec();
                    confirmed = box.clickedButton() == yes;
                }
                if (confirmed)
                    confirmDelete(id);
            });
            for (QPushButton* b : {edit, duplicate, remove})
                line->addWidget(b);
        }
        m_templatesColumn->addWidget(row);
    }
    QPushButton* noDefault = meetingsSmallButton(
        Style::text("settings.meetings.templates.no_default_button", "No default"), QStringLiteral("templateNoDefault"),
        parent);
    noDefault->setEnabled(current.has_value());
    connect(noDefault, &QPushButton::clicked, this,
        [this] { applyDefaultAction({MeetingTemplateDefaultPlan::Kind::clearDefault, {}}); });
    m_templatesColumn->addWidget(noDefault, 0, Qt::AlignLeft);
    QPushButton* create = meetingsSmallButton(newText, QStringLiteral("templateNew"), parent);
    connect(create, &QPushButton::clicked, this, [this] { pageState().openMeetingTemplateEditor(std::nullopt); });
    m_templatesColumn->addWidget(create, 0, Qt::AlignLeft);
}

void MeetingsCard::openEditor(const std::optional<QString>& templateId)
{
    pageState().openMeetingTemplateEditor(templateId);
}

void MeetingsCard::presentPendingEditor()
{
    const std::optional<MeetingTemplateEditorSession> session = pageState().meetingTemplateEditorSession();
    if (!session || (m_editor && m_editor->property("session").toUuid() == session->id))
        return;
    if (m_editor)
        m_editor->close();
    std::optional<MeetingTemplate> editing;
    if (session->templateId)
        if (const auto store = templateStore())
            for (const MeetingTemplate& t : store->load())
                if (t.id == *session->templateId)
                    editing = t;
    // The store is found afresh at each save, so a vault that went away meanwhile answers a storage failure.
    MeetingTemplateEditorSheet::OnSave onSave
        = [editing](const QString& name, const QList<MeetingTemplate::Section>& sections) {
              return MeetingTemplateEditorSheet::storeSave(VaultLocation::root(), editing)(name, sections);
          };
    QPointer<MeetingsCard> self(this);
    auto* sheet = new MeetingTemplateEditorSheet(
        editing, std::move(onSave),
        [self] {
            if (self)
                self->rebuildTemplates();
        },
        m_scheme, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setProperty("session", session->id);
    m_editor = sheet;
    const QUuid id = session->id;
    connect(sheet, &QDialog::finished, this, [self, id] {
        if (self && self->pageState().meetingTemplateEditorSession()
            && self->pageState().meetingTemplateEditorSession()->id == id)
            self->pageState().closeMeetingTemplateEditor();
    });
    sheet->open();
}

} // namespace tollvane
