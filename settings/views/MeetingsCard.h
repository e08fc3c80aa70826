#pragma once
#include "design/ColorScheme.h"
#include "meetings/calls/CallSources.h"
#include "meetings/scratch/views/MeetingTemplateEditorSheet.h"
#include "meetings/templates/MeetingTemplateStore.h"
#include "settings/SettingsPane.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace tollvane {

class QuietSwitch;
class SettingsPageState;

// What a change of the default meeting template does to "defaultMeetingTemplateID". Pure.
struct MeetingTemplateDefaultPlan {
    enum class Kind { setDefault, templateDeleted, clearDefault };
    struct Action {
        Kind kind = Kind::clearDefault;
        QString id; // setDefault, templateDeleted
    };
    // The default after the action: the id made default, none, or for a deleted template none only when it was
    // the default.
    static std::optional<QString> next(const std::optional<QString>& current, const Action& action);
};

// The meetings pane: a tile per call application whose switch allows or forbids its automatic capture, the
// consent reminder, the post-meeting hook, the calendar (its switch, reminder lead and iCalendar sources) and the
// meeting templates with the default. Every control writes its preference or calls the template store; the
// call monitor and the meeting controller read the preferences when they act. Main thread.
class MeetingsCard : public QWidget {
    Q_OBJECT
public:
    explicit MeetingsCard(ColorScheme scheme, QWidget* parent = nullptr);
    ~MeetingsCard() override;

    static QString detectionToggleTitle(const MeetingPlatformCatalog::Platform& platform);
    static QString detectionHelperText(const MeetingPlatformCatalog::Platform& platform);
    // The store of the vault's "Templates" folder under the vault's lock state now; none without a vault folder
    // that exists.
    static std::optional<MeetingTemplateStore> templateStore();

    QuietSwitch* detectionSwitch(const QString& platformId) const;
    QuietSwitch* hookSwitch() const { return m_hook; }
    QWidget* hookPathRow() const { return m_hookRow; }
    QLineEdit* hookPathField() const { return m_hookPath; }
    QuietSwitch* calendarSwitch() const { return m_calendar; }
    QWidget* leadRow() const { return m_leadRow; }
    QSpinBox* leadStepper() const { return m_lead; }
    QStringList calendarSourceRows() const; // as shown
    QWidget* templatesBlock() const { return m_templates; }
    MeetingTemplateEditorSheet* editorSheet() const { return m_editor; }

    void applyDefaultAction(const MeetingTemplateDefaultPlan::Action& action);
    // The delete confirmation's answer for the template asked about: deletes it, and forgets it as the default
    // only when the delete went through.
    void confirmDelete(const QString& id);
    void addCalendarSource(const QString& source);
    void removeCalendarSource(const QString& source);
    // Opens the editor on a template of the store (by id), or on a new one.
    void openEditor(const std::optional<QString>& templateId);

    // Replaces the dialogs (tests): the delete confirmation's answer, the hook and calendar file choosers'.
    std::function<bool()> confirmDeleteDialog;
    std::function<std::optional<QString>()> chooseHookFile;
    std::function<std::optional<QString>()> chooseCalendarFile;

private:
    SettingsPageState& pageState();
    void refresh();
    void rebuildTemplates();
    void rebuildSources();
    void browseForHookPath();
    void browseForCalendarFile();
    void presentPendingEditor();

    ColorScheme m_scheme;
    SettingsPageState* m_ownState = nullptr;
    QList<std::pair<QString, QuietSwitch*>> m_detection;
    QuietSwitch* m_hook = nullptr;
    QWidget* m_hookRow = nullptr;
    QLineEdit* m_hookPath = nullptr;
    QuietSwitch* m_calendar = nullptr;
    QWidget* m_leadRow = nullptr;
    QSpinBox* m_lead = nullptr;
    QLabel* m_leadLabel = nullptr;
    QWidget* m_sources = nullptr;
    QVBoxLayout* m_sourcesColumn = nullptr;
    QLineEdit* m_subscribeField = nullptr;
    QWidget* m_templates = nullptr;
    QVBoxLayout* m_templatesColumn = nullptr;
    QPointer<MeetingTemplateEditorSheet> m_editor;
    bool m_refreshing = false;
};

class MeetingsSettingsPane : public SettingsPane {
public:
    explicit MeetingsSettingsPane(ColorScheme scheme)
        : m_scheme(scheme)
    {
    }
    QString id() const override { return QStringLiteral("meetings"); }
    SettingsSection section() const override { return SettingsSection::meetings; }
    QString railTitle() const override { return SettingsSections::title(section()); }
    QString railIcon() const override { return SettingsSections::systemImage(section()); }
    QWidget* createWidget(QWidget* parent) override { return new MeetingsCard(m_scheme, parent); }

private:
    ColorScheme m_scheme;
};

} // namespace tollvane
