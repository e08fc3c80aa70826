#include "vault/folders/NoteStatusDeleteSheet.h"
#include "design/QuietPal.h"
#include "design/views/QuietViews.h"
#include "vault/folders/LibraryString.h"
#include "vault/folders/NoteStatusViews.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tollvane {

NoteStatusDeleteSheet::NoteStatusDeleteSheet(const NoteStatus& status, int noteCount, const NoteStatuses& targets,
    ColorScheme scheme, std::function<void()> onCancel, std::function<void(NoteStatusPane::DeleteChoice)> onDelete,
    QWidget* parent)
    : QDialog(parent)
    , m_status(status)
    , m_targetList(targets)
    , m_onCancel(std::move(onCancel))
    , m_onDelete(std::move(onDelete))
{
    const QuietPal pal(scheme);
    // The sheet's face is the panel of its appearance; without it the toolkit's light palette showed in dark.
    QPalette face = quietWidgetPalette(scheme);
    face.setColor(QPalette::Window, pal.panel);
    setPalette(face);
    setAutoFillBackground(true);
    setFixedWidth(380);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    m_title = new QLabel(L10n::format(libraryString("library.status.delete_title", "Delete \"%@\"?"), {status.name}));
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(15);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_title->setAccessibleDescription(QStringLiteral("heading"));
    column->addWidget(m_title);

    m_description = new QLabel(NoteStatusPane::deleteDescription(noteCount));
    QFont small = m_description->font();
    small.setPointSizeF(13);
    m_description->setFont(small);
    m_description->setStyleSheet(QStringLiteral("color: %1").arg(pal.soft.name()));
    column->addWidget(m_description);

    if (noteCount >= 1) {
        auto* group = new QButtonGroup(this);
        m_clear
            = new QRadioButton(libraryString("library.status.delete_clear", "Clear the status on these notes"), this);
        m_move = new QRadioButton(libraryString("library.status.delete_move", "Move them to another status"), this);
        auto* radioStyle = new QuietRadioStyle(scheme, this); // made after the buttons, so it goes after them
        m_clear->setStyle(radioStyle);
        m_move->setStyle(radioStyle);
        m_clear->setAccessibleDescription(libraryString("library.status.delete_legend", "What happens to these notes"));
        group->addButton(m_clear);
        group->addButton(m_move);
        m_clear->setChecked(true);
        m_move->setEnabled(!targets.isEmpty());
        column->addWidget(m_clear);
        column->addWidget(m_move);
        connect(m_move, &QRadioButton::toggled, this, [this](bool on) { setMoving(on); });

        auto* moveLine = new QHBoxLayout;
        moveLine->addWidget(new QLabel(libraryString("library.status.move_to", "Move to")));
        m_targets = new QComboBox;
        m_targets->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        for (const NoteStatus& t : targets)
            m_targets->addItem(t.name, t.id);
        moveLine->addWidget(m_targets);
        moveLine->addStretch();
        column->addLayout(moveLine);
        connect(
            m_targets, &QComboBox::activated, this, [this](int) { m_targetID = m_targets->currentData().toString(); });
    }
    // The first target is preselected, and clearing is the preselected choice.
    m_targetID = targets.isEmpty() ? QString() : targets.first().id;

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancelButton = new QPushButton(libraryString("library.status.cancel", "Cancel"));
    m_delete = new QPushButton(libraryString("library.status.delete_confirm", "Delete status"));
    m_delete->setDefault(true);
    // Only the words take the danger colour: a style sheet here gave the button the toolkit's light face in dark.
    QPalette danger = face;
    danger.setColor(QPalette::ButtonText, dangerColor(scheme));
    m_delete->setPalette(danger);
    buttons->addWidget(cancelButton);
    buttons->addWidget(m_delete);
    column->addLayout(buttons);
    connect(cancelButton, &QPushButton::clicked, this, &NoteStatusDeleteSheet::cancel);
    connect(m_delete, &QPushButton::clicked, this, &NoteStatusDeleteSheet::confirm);
    refreshEnabled();
}

void NoteStatusDeleteSheet::setMoving(bool moving)
{
    m_moving = moving && !m_targetList.isEmpty();
    if (m_move && m_move->isChecked() != m_moving)
        (m_moving ? m_move : m_clear)->setChecked(true);
    refreshEnabled();
}

void NoteStatusDeleteSheet::setTargetID(const QString& id)
{
    m_targetID = id;
    if (m_targets)
        m_targets->setCurrentIndex(std::max(0, m_targets->findData(id)));
}

void NoteStatusDeleteSheet::refreshEnabled()
{
    if (m_targets)
        m_targets->setEnabled(m_moving && !m_targetList.isEmpty());
}

void NoteStatusDeleteSheet::confirm()
{
    if (m_done)
        return;
    m_done = true;
    NoteStatusPane::DeleteChoice choice = NoteStatusPane::DeleteChoice::clear();
    if (m_moving)
        for (const NoteStatus& t : m_targetList)
            if (t.id == m_targetID) {
                choice = NoteStatusPane::DeleteChoice::move(t.name);
                break;
            }
    accept();
    if (m_onDelete)
        m_onDelete(choice);
}

void NoteStatusDeleteSheet::cancel()
{
    if (m_done)
        return;
    m_done = true;
    QDialog::reject();
    if (m_onCancel)
        m_onCancel();
}

void NoteStatusDeleteSheet::reject()
{
    cancel(); // Escape
}

} // namespace tollvane
