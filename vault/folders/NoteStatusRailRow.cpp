#include "vault/folders/NoteStatusRailRow.h"
#include "design/QuietPal.h"
#include "vault/folders/FolderText.h"
#include "vault/folders/LibraryString.h"
#include "vault/folders/NoteStatusStore.h"
#include "vault/folders/NoteStatusViews.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tollvane {

namespace {

QFont sized(QFont font, double points)
{
    font.setPointSizeF(points);
    return font;
}

} // namespace

CreateStatusDialog::CreateStatusDialog(
    std::function<void()> onCancel, OnCreate onCreate, ColorScheme scheme, QWidget* parent)
    : QDialog(parent)
    , m_onCancel(std::move(onCancel))
    , m_onCreate(std::move(onCreate))
{
    setFixedWidth(320);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto* title = new QLabel(libraryString("library.status.create_title", "Create status"));
    QFont titleFont = sized(title->font(), 15);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setAccessibleDescription(QStringLiteral("heading"));
    column->addWidget(title);

    m_name = new QLineEdit;
    m_name->setPlaceholderText(libraryString("library.status.field_name", "Name"));
    column->addWidget(m_name);
    m_problem = new QLabel;
    m_problem->setFont(sized(m_problem->font(), 12));
    m_problem->setStyleSheet(QStringLiteral("color: %1").arg(dangerColor(scheme).name()));
    m_problem->hide();
    column->addWidget(m_problem);

    auto* colorLine = new QHBoxLayout;
    colorLine->addWidget(new QLabel(libraryString("library.status.field_color", "Color")));
    m_color = new NoteStatusColorPicker(libraryString("library.status.field_color", "Color"), NoteStatusColor::gray);
    colorLine->addWidget(m_color);
    colorLine->addStretch();
    column->addLayout(colorLine);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(libraryString("library.status.cancel", "Cancel"));
    auto* createButton = new QPushButton(libraryString("library.status.create", "Create"));
    createButton->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(createButton);
    column->addLayout(buttons);

    connect(m_name, &QLineEdit::textChanged, this, [this] {
        m_problemText.reset();
        m_problem->hide();
    });
    connect(m_name, &QLineEdit::returnPressed, this, &CreateStatusDialog::create);
    connect(createButton, &QPushButton::clicked, this, &CreateStatusDialog::create);
    connect(cancel, &QPushButton::clicked, this, &CreateStatusDialog::reject);
}

void CreateStatusDialog::create()
{
    m_problemText = m_onCreate ? m_onCreate(m_name->text(), m_color->color()) : std::nullopt;
    if (m_problemText) {
        m_problem->setText(*m_problemText);
        m_problem->show();
    }
}

void CreateStatusDialog::reject()
{
    if (m_onCancel)
        m_onCancel();
}

NoteStatusRailRow::NoteStatusRailRow(const std::optional<QString>& current, OnWrite onWrite, QWidget* parent)
    : NoteStatusRailRow(current, std::move(onWrite), NoteStatusStore::shared(), ColorScheme::light, parent)
{
}

NoteStatusRailRow::NoteStatusRailRow(
    const std::optional<QString>& current, OnWrite onWrite, NoteStatusStore& store, ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_current(current)
    , m_onWrite(std::move(onWrite))
    , m_store(store)
    , m_scheme(scheme)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_button = new QToolButton;
    m_button->setAutoRaise(true);
    m_button->setPopupMode(QToolButton::InstantPopup);
    m_button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    m_button->setAccessibleName(libraryString("library.status.prop_status", "Status"));
    auto* label = new QHBoxLayout(m_button);
    label->setContentsMargins(4, 2, 4, 2);
    label->setSpacing(6);
    m_dot = new NoteStatusDot(NoteStatusColor::gray, scheme);
    m_title = new QLabel;
    m_title->setFont(sized(m_title->font(), 13));
    label->addWidget(m_dot);
    label->addWidget(m_title);
    label->addStretch();
    m_menu = new QMenu(this);
    m_button->setMenu(m_menu);
    // The button fills the row, so a click anywhere on the row opens the menu.
    m_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addWidget(m_button, 1);

    connect(m_menu, &QMenu::aboutToShow, this, &NoteStatusRailRow::rebuildMenu);
    connect(&m_store, &NoteStatusStore::listChanged, this, &NoteStatusRailRow::refresh);
    refresh();
}

void NoteStatusRailRow::setCurrent(const std::optional<QString>& current)
{
    m_current = current;
    refresh();
}

NoteStatusRail::Option NoteStatusRailRow::currentOption() const
{
    return NoteStatusRail::currentOption(m_store.list(), m_current);
}

QList<NoteStatusRail::Option> NoteStatusRailRow::options() const
{
    return NoteStatusRail::options(m_store.list(), m_current);
}

void NoteStatusRailRow::refresh()
{
    const NoteStatusRail::Option option = currentOption();
    const QuietPal pal(m_scheme);
    m_dot->setVisible(option.kind == NoteStatusRail::Option::Case::status);
    if (option.kind == NoteStatusRail::Option::Case::status)
        m_dot->setColor(option.status.color);
    m_title->setText(option.title());
    m_title->setStyleSheet(QStringLiteral("color: %1").arg((m_current ? pal.ink : pal.faint).name(QColor::HexArgb)));
    m_button->setAccessibleDescription(option.title());
    m_button->adjustSize();
    rebuildMenu();
}

void NoteStatusRailRow::rebuildMenu()
{
    m_menu->clear();
    for (const NoteStatusRail::Option& option : options()) {
        if (option.kind == NoteStatusRail::Option::Case::create)
            m_menu->addSeparator();
        QAction* action = m_menu->addAction(option.title());
        connect(action, &QAction::triggered, this, [this, option] { pick(option); });
    }
}

void NoteStatusRailRow::pick(const NoteStatusRail::Option& option)
{
    switch (option.kind) {
    case NoteStatusRail::Option::Case::own:
        return;
    case NoteStatusRail::Option::Case::create:
        setCreating(true);
        return;
    case NoteStatusRail::Option::Case::none:
        if (m_current && m_onWrite)
            m_onWrite(std::nullopt);
        return;
    case NoteStatusRail::Option::Case::status:
        if (m_current && FolderText::trimSpacesAndTabs(*m_current).toLower() == option.status.name.toLower())
            return;
        if (m_onWrite)
            m_onWrite(option.status.name);
        return;
    }
}

void NoteStatusRailRow::setCreating(bool creating)
{
    if (creating == (m_dialog != nullptr))
        return;
    if (!creating) {
        m_dialog->hide();
        m_dialog->deleteLater();
        m_dialog = nullptr;
        return;
    }
    // A fresh dialog each time: empty name, gray, no problem.
    m_dialog = new CreateStatusDialog([this] { setCreating(false); },
        [this](const QString& name, NoteStatusColor color) { return create(name, color); }, m_scheme, this);
    m_dialog->setWindowModality(Qt::WindowModal);
    m_dialog->open();
}

std::optional<QString> NoteStatusRailRow::create(const QString& name, NoteStatusColor color)
{
    if (const std::optional<NoteStatusRefusal> refusal
        = m_store.apply(NoteStatusList::add(name, color, m_store.list())))
        return refusal->message();
    setCreating(false);
    if (m_onWrite && !m_store.list().isEmpty())
        m_onWrite(m_store.list().last().name);
    return std::nullopt;
}

} // namespace tollvane
