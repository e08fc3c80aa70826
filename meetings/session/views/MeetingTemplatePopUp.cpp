#include "meetings/session/views/MeetingTemplatePopUp.h"

#include "meetings/templates/MeetingTemplateStore.h"
#include "meetings/templates/TemplateSkeleton.h"
#include "services/Prefs.h"

#include <QAbstractItemView>
#include <QComboBox>

namespace tollvane {

namespace {

// The open list's rows are drawn as menu items, and a menu item takes every colour its list does not set itself
// from the application's menu palette. A palette inherited from the alert sets none, so a dark alert opened a
// light list: the list is given the box's colours as its own each time it opens.
class TemplatePopUpBox : public QComboBox {
public:
    void showPopup() override
    {
        QPalette own = palette();
        own.setResolveMask(~QPalette::ResolveMask(0));
        view()->setPalette(own);
        QComboBox::showPopup();
    }
};

} // namespace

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
        auto* box = new TemplatePopUpBox;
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
