#include "meetings/session/views/MeetingTemplatePopUp.h"

#include "meetings/templates/MeetingTemplateStore.h"
#include "meetings/templates/TemplateSkeleton.h"
#include "services/Prefs.h"

#include <QComboBox>

namespace tollvane {

MeetingConsentPresenter::TemplatePicker MeetingTemplatePopUp::picker(std::function<std::optional<QString>()> vaultRoot)
{
    MeetingConsentPresenter::TemplatePicker picker;
    picker.make = [vaultRoot](const std::optional<QString>& preselectID) -> QWidget* {
        const QList<MeetingTemplate> user = MeetingTemplateStore::loadFrom(vaultRoot ? vaultRoot() : std::nullopt);
        std::optional<QString> defaultID = Prefs::defaultMeetingTemplateID();
        if (defaultID && defaultID->isEmpty())
            defaultID.reset();
        const MeetingTemplatePickerPlan::Plan plan = MeetingTemplatePickerPlan::items(
            MeetingTemplateCatalog::merged(MeetingTemplateCatalog::builtins(), user), defaultID, preselectID);
        auto* box = new QComboBox;
        box->setObjectName(QStringLiteral("meetingTemplatePopUp"));
        box->setAccessibleName(QStringLiteral("Template"));
        box->setFixedSize(280, 25);
        for (qsizetype row = 0; row < plan.rowTitles.size(); ++row)
            box->addItem(
                plan.rowTitles[row], plan.rowTemplateIDs[row] ? QVariant(*plan.rowTemplateIDs[row]) : QVariant());
        box->setCurrentIndex(plan.selectedRow);
        return box;
    };
    picker.selectedID = [](QWidget* widget) -> std::optional<QString> {
        auto* box = qobject_cast<QComboBox*>(widget);
        if (!box || !box->currentData().isValid())
            return std::nullopt;
        return box->currentData().toString();
    };
    return picker;
}

} // namespace tollvane
