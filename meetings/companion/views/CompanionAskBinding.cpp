#include "meetings/companion/views/CompanionAskBinding.h"

#include "meetings/companion/views/CompanionAskField.h"
#include "meetings/companion/views/CompanionAskPane.h"
#include "meetings/companion/views/MeetingCompanionView.h"

#include <QPointer>

namespace tollvane {

namespace {

MeetingCompanionView* companionViewOf(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* view = qobject_cast<MeetingCompanionView*>(w))
            return view;
    return nullptr;
}

} // namespace

void CompanionAskBinding::install(MeetingCompanionModel& model)
{
    MeetingCompanionPanes::add(MeetingCompanionTab::askAI, [&model](QWidget* parent) -> QWidget* {
        auto* pane = new CompanionAskPane(model, parent);
        if (MeetingCompanionView* view = companionViewOf(parent)) {
            pane->setDark(view->isDark());
            pane->setReduceMotion(view->reducesMotion());
            QObject::connect(view, &MeetingCompanionView::darkChanged, pane, &CompanionAskPane::setDark);
            QObject::connect(
                pane, &CompanionAskPane::jumpTranscriptRequested, view, &MeetingCompanionView::jumpTranscriptRequested);
            QObject::connect(pane, &CompanionAskPane::submitAsk, view, [view, &model](const QString& question) {
                view->select(MeetingCompanionTab::askAI);
                model.ask(question);
            });
        }
        return pane;
    });
    MeetingCompanionPanes::addFooter([&model](QWidget* parent) -> QWidget* {
        auto* field = new CompanionAskField(parent);
        MeetingCompanionView* view = companionViewOf(parent);
        const auto plan = [field, view] {
            field->setPlan(CompanionFooterPlan::decide(
                view ? view->meetingState() : MeetingState::recording, field->text(), 1));
        };
        plan();
        QObject::connect(field, &CompanionAskField::textEdited, field, plan);
        field->setVisible(!model.vaultLocked());
        QObject::connect(&model, &MeetingCompanionModel::vaultLockedChanged, field,
            [field](bool locked) { field->setVisible(!locked); });
        QObject::connect(field, &CompanionAskField::send, field, [field, view, plan, &model](const QString& text) {
            const QString trimmed = text.trimmed();
            if (trimmed.isEmpty())
                return;
            field->setText(QString());
            plan();
            if (view)
                view->select(MeetingCompanionTab::askAI);
            model.ask(trimmed);
        });
        QObject::connect(field, &CompanionAskField::whatDidIMiss, field, [view, &model] {
            if (view)
                view->select(MeetingCompanionTab::askAI);
            model.whatDidIMiss();
        });
        if (view) {
            field->setStyle(CompanionAskField::Style::forScheme(view->isDark()));
            QObject::connect(view, &MeetingCompanionView::darkChanged, field,
                [field](bool dark) { field->setStyle(CompanionAskField::Style::forScheme(dark)); });
        }
        return field;
    });
}

} // namespace tollvane
