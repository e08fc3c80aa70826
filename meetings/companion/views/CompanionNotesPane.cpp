#include "meetings/companion/views/CompanionNotesPane.h"

#include "design/L10n.h"
#include "meetings/companion/CompanionPalette.h"
#include "meetings/scratch/MeetingScratchPadRegistry.h"
#include "meetings/scratch/views/MeetingScratchPadEditor.h"
#include "meetings/session/MeetingController.h"
#include "platform/settings/UserDefaults.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace tollvane {

namespace {

QString notesText(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("MeetingCompanion"), QString::fromUtf8(english));
}

QString notesCss(const QString& role)
{
    const CompanionPalette::Rgba c = CompanionPalette::color(role);
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha)).name(QColor::HexArgb);
}

} // namespace

CompanionNotesPane::Inputs CompanionNotesPane::sharedInputs()
{
    Inputs in;
    in.templates = [] {
        MeetingController* c = MeetingController::shared();
        return c ? c->swappableTemplates() : QList<MeetingTemplateCatalog::Entry> {};
    };
    in.activeTemplateID = []() -> std::optional<QString> {
        MeetingController* c = MeetingController::shared();
        return c ? c->activeTemplateID() : std::nullopt;
    };
    in.swapTemplate = [](const std::optional<QString>& id) {
        if (MeetingController* c = MeetingController::shared())
            c->swapTemplate(id);
    };
    in.pad = MeetingScratchPadRegistry::shared();
    return in;
}

CompanionNotesPane::CompanionNotesPane(Inputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_in(std::move(inputs))
{
    setObjectName(QStringLiteral("companionNotesPane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 8, 0, 0);
    top->addStretch(1);
    m_chip = new QToolButton(this);
    m_chip->setObjectName(QStringLiteral("companionTemplateChip"));
    m_chip->setPopupMode(QToolButton::InstantPopup);
    m_chip->setCursor(Qt::PointingHandCursor);
    m_chip->setFixedHeight(24);
    m_chip->setAccessibleName(notesText("meeting_companion.template_menu_accessibility_label", "Choose the meeting template"));
    m_menu = new QMenu(m_chip);
    m_menu->setObjectName(QStringLiteral("companionTemplateMenu"));
    m_chip->setMenu(m_menu);
    top->addWidget(m_chip);
    column->addLayout(top);
    if (m_in.pad) {
        m_editor = new MeetingScratchPadEditor(*m_in.pad, ColorScheme::light, this);
        m_editor->hint()->hide();
        column->addWidget(m_editor, 1);
    } else {
        column->addStretch(1);
    }
    connect(m_menu, &QMenu::aboutToShow, this, &CompanionNotesPane::rebuildMenu);
    if (MeetingController* c = MeetingController::shared())
        connect(c, &MeetingController::activeTemplateIDChanged, this, &CompanionNotesPane::activeTemplateChanged);
    refreshTemplateRows(true);
    setDark(false);
}

void CompanionNotesPane::setDark(bool dark)
{
    m_dark = dark;
    const CompanionPalette& p = CompanionPalette::forScheme(dark);
    m_chip->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border: none; border-radius: 6px; "
                                         "padding: 0 8px; font-size: 11.5px; font-weight: 500; }"
                                         "QToolButton::menu-indicator { image: none; width: 0; }")
                              .arg(notesCss(p.soft), notesCss(p.hover)));
    if (m_editor)
        m_editor->setColorScheme(dark ? ColorScheme::dark : ColorScheme::light);
    activeTemplateChanged();
}

void CompanionNotesPane::refreshTemplateRows(bool force)
{
    ++m_tick;
    if (!force && !m_rows.isEmpty() && m_tick % 10 != 0)
        return;
    if (m_in.templates)
        m_rows = m_in.templates();
    activeTemplateChanged();
}

QString CompanionNotesPane::chipTitle() const
{
    const std::optional<QString> active = m_in.activeTemplateID ? m_in.activeTemplateID() : std::nullopt;
    if (active)
        for (const MeetingTemplateCatalog::Entry& e : m_rows)
            if (e.meetingTemplate.id == *active)
                return e.meetingTemplate.name;
    return notesText("meeting_companion.template_menu_none", "No template");
}

void CompanionNotesPane::activeTemplateChanged()
{
    m_chip->setText(chipTitle() + QStringLiteral("  ⌄"));
}

void CompanionNotesPane::rebuildMenu()
{
    m_menu->clear();
    const std::optional<QString> active = m_in.activeTemplateID ? m_in.activeTemplateID() : std::nullopt;
    // A row's check moves only with the controller's template: choosing the checked row does nothing.
    const auto row = [this, &active](const QString& title, const std::optional<QString>& id) {
        QAction* a = m_menu->addAction(title);
        a->setCheckable(true);
        a->setChecked(id == active);
        connect(a, &QAction::triggered, this, [this, id, active] {
            if (id != active && m_in.swapTemplate)
                m_in.swapTemplate(id);
            activeTemplateChanged();
        });
    };
    row(notesText("meeting_companion.template_menu_none", "No template"), std::nullopt);
    for (const auto origin : {MeetingTemplateCatalog::Origin::builtin, MeetingTemplateCatalog::Origin::custom}) {
        bool header = false;
        for (const MeetingTemplateCatalog::Entry& e : m_rows) {
            if (e.origin != origin)
                continue;
            if (!header) {
                m_menu->addSection(origin == MeetingTemplateCatalog::Origin::builtin
                        ? notesText("meeting_companion.template_menu_builtin_group", "Built in")
                        : notesText("meeting_companion.template_menu_custom_group", "Custom"));
                header = true;
            }
            row(e.meetingTemplate.name, e.meetingTemplate.id);
        }
    }
    m_menu->addSeparator();
    QAction* edit = m_menu->addAction(notesText("meeting_companion.template_menu_edit_templates", "Edit templates"));
    connect(edit, &QAction::triggered, this, &CompanionNotesPane::editTemplates);
}

void CompanionNotesPane::editTemplates()
{
    UserDefaults& defaults = UserDefaults::standard();
    defaults.set(QStringLiteral("settingsSelectedSection"), QStringLiteral("meetings"));
    defaults.set(QStringLiteral("meetingTemplateEditorRequested"), true);
    if (m_in.openSettings)
        m_in.openSettings();
}

} // namespace tollvane
