#include "vault/folders/NoteStatusesPane.h"
#include "design/DesktopSymbol.h"
#include "design/QuietPal.h"
#include "design/views/QuietViews.h"
#include "vault/folders/LibraryString.h"
#include "vault/folders/NoteStatusDeleteSheet.h"
#include "vault/folders/NoteStatusStore.h"
#include "vault/folders/NoteStatusViews.h"

#include <QAccessible>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

namespace tollvane {

namespace {

QFont sized(QFont font, double points)
{
    font.setPointSizeF(points);
    return font;
}

// Text colour through the palette: a style sheet per widget costs a style polish each, and rows are rebuilt often.
void tint(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// The appearance's colours on a button or colour menu, set on the control itself: the page that hosts the pane
// hands its own palette down, which would otherwise draw them light in the dark.
void dress(QWidget* control, ColorScheme scheme)
{
    const QuietPal pal(scheme);
    QPalette palette = control->palette();
    palette.setColor(QPalette::Base, pal.chrome);
    palette.setColor(QPalette::Button, pal.chrome);
    palette.setColor(QPalette::Window, pal.chrome);
    palette.setColor(QPalette::Text, pal.ink);
    palette.setColor(QPalette::ButtonText, pal.ink);
    palette.setColor(QPalette::WindowText, pal.ink);
    control->setPalette(palette);
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

} // namespace

NoteStatusesPane::NoteStatusesPane(QWidget* parent)
    : NoteStatusesPane(NoteStatusStore::shared(), ColorScheme::light, parent)
{
}

NoteStatusesPane::NoteStatusesPane(NoteStatusStore& store, ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_scheme(scheme)
{
    const QuietPal pal(scheme);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(12);
    column->setContentsMargins(0, 0, 0, 0);

    m_card = new QFrame;
    m_card->setObjectName(QStringLiteral("statusCard"));
    m_card->setAccessibleName(libraryString("library.status.list_label", "Statuses"));
    m_card->setStyleSheet(QStringLiteral("#statusCard { background: %1; border: 1px solid %2; border-radius: 10px; }")
                              .arg(pal.panelSub.name(QColor::HexArgb), pal.keyline.name(QColor::HexArgb)));
    m_cardLayout = new QVBoxLayout(m_card);
    m_cardLayout->setContentsMargins(0, 0, 0, 0);
    m_cardLayout->setSpacing(0);
    column->addWidget(m_card);

    auto* addBlock = new QVBoxLayout;
    addBlock->setSpacing(4);
    auto* addLine = new QHBoxLayout;
    addLine->setSpacing(8);
    m_newDot = new NoteStatusDot(NoteStatusColor::gray, scheme);
    m_newName = new QLineEdit;
    m_newName->setObjectName(QStringLiteral("noteStatusNewName"));
    m_newName->setFont(sized(m_newName->font(), 13));
    m_newName->setFixedHeight(28);
    m_newName->setAccessibleName(libraryString("library.status.new_name_label", "New status name"));
    m_newName->setStyleSheet(
        QStringLiteral(
            "QLineEdit { padding: 0 8px; border: 1px solid %1; border-radius: 6px; background: %2; color: %3; }")
            .arg(pal.keyline.name(QColor::HexArgb), pal.chrome.name(QColor::HexArgb), pal.ink.name(QColor::HexArgb)));
    m_newColor = new NoteStatusColorPicker(
        libraryString("library.status.new_color_label", "New status color"), NoteStatusColor::gray);
    m_newColor->setObjectName(QStringLiteral("noteStatusNewColor"));
    m_add = new QPushButton(libraryString("library.status.add", "Add status"));
    m_add->setObjectName(QStringLiteral("noteStatusAdd"));
    dress(m_newColor, scheme);
    dress(m_add, scheme);
    addLine->addWidget(m_newDot);
    addLine->addWidget(m_newName, 1);
    addLine->addWidget(m_newColor);
    addLine->addWidget(m_add);
    addBlock->addLayout(addLine);
    m_addProblem = new QLabel;
    m_addProblem->setObjectName(QStringLiteral("noteStatusAddProblem"));
    m_addProblem->setFont(sized(m_addProblem->font(), 12));
    tint(m_addProblem, dangerColor(scheme));
    m_addProblem->hide();
    addBlock->addWidget(m_addProblem);
    column->addLayout(addBlock);

    m_announcementLabel = new QLabel;
    m_announcementLabel->setObjectName(QStringLiteral("noteStatusAnnouncement"));
    m_announcementLabel->setFont(sized(m_announcementLabel->font(), 12));
    tint(m_announcementLabel, pal.soft);
    m_announcementLabel->hide();
    column->addWidget(m_announcementLabel);
    column->addStretch();

    connect(m_newName, &QLineEdit::returnPressed, this, &NoteStatusesPane::add);
    connect(m_add, &QPushButton::clicked, this, &NoteStatusesPane::add);
    connect(
        m_newColor, &NoteStatusColorPicker::colorChosen, this, [this](NoteStatusColor c) { m_newDot->setColor(c); });
    connect(&m_store, &NoteStatusStore::listChanged, this, [this] {
        rebuildRows();
        refreshCounts();
    });
    rebuildRows();
}

void NoteStatusesPane::setHost(NoteStatusHost host)
{
    m_host = std::move(host);
    refreshCounts();
}

void NoteStatusesPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshCounts();
}

std::optional<NoteStatus> NoteStatusesPane::statusWithID(const QString& id) const
{
    for (const NoteStatus& s : m_store.list())
        if (s.id == id)
            return s;
    return std::nullopt;
}

void NoteStatusesPane::refreshCounts()
{
    m_counts = NoteStatusPane::counts(
        m_store.list(), m_host.noteStatuses ? m_host.noteStatuses() : QList<std::optional<QString>> {});
    for (auto it = m_rows.begin(); it != m_rows.end(); ++it)
        it->count->setText(NoteStatusPane::countText(m_counts.value(it.key(), 0)));
}

NoteStatusesPane::RowWidgets NoteStatusesPane::makeRow(const QString& id)
{
    const QuietPal pal(m_scheme);
    RowWidgets w;
    w.container = new QWidget(m_card);
    w.container->setObjectName(QStringLiteral("noteStatusRow"));
    w.container->setMinimumHeight(40);
    auto* rowColumn = new QVBoxLayout(w.container);
    rowColumn->setContentsMargins(16, 6, 16, 6);
    rowColumn->setSpacing(2);
    // The name, then its controls: beside it, or under it where the pane is narrow (beside a panel).
    auto* line = new QuietStackingRow;
    line->setSpacing(8);
    auto* naming = new QHBoxLayout;
    naming->setSpacing(8);
    auto* controls = new QHBoxLayout;
    controls->setSpacing(8);
    w.dot = new NoteStatusDot(NoteStatusColor::gray, m_scheme);
    w.name = new QLineEdit;
    w.name->setFont(sized(w.name->font(), 13));
    w.name->setFixedHeight(28);
    w.name->setMinimumWidth(140); // a name cut to a few letters reads as no name: the controls go under it first
    w.name->setStyleSheet(QStringLiteral(
        "QLineEdit { padding: 0 6px; border: 1px solid %1; border-radius: 6px; background: %2; color: %3; }")
                              .arg(withAlpha(pal.keyline, 0.35).name(QColor::HexArgb), pal.chrome.name(QColor::HexArgb),
                                  pal.ink.name(QColor::HexArgb)));
    w.name->installEventFilter(this);
    w.name->setProperty("statusID", id);
    w.name->setObjectName(QStringLiteral("noteStatusName"));
    w.color = new NoteStatusColorPicker(QString(), NoteStatusColor::gray);
    w.count = new QLabel;
    w.count->setFont(sized(w.count->font(), 12));
    tint(w.count, pal.soft);
    w.count->setMinimumWidth(56);
    w.count->setObjectName(QStringLiteral("noteStatusCount"));
    w.count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const auto iconButton = [&](const QString& symbol) {
        auto* button = new QToolButton;
        button->setText(symbol);
        button->setAutoRaise(true);
        button->setFont(sized(button->font(), 12));
        return button;
    };
    w.up = iconButton(QStringLiteral("\u2303"));
    w.up->setObjectName(QStringLiteral("noteStatusUp"));
    w.down = iconButton(QStringLiteral("\u2304"));
    w.down->setObjectName(QStringLiteral("noteStatusDown"));
    // Drawn, not a glyph: desktop fonts may carry no waste basket. The desktop's one-colour bin in the soft ink,
    // like the pane's other controls; the theme's full-colour one stood out.
    w.trash = iconButton(QString());
    const QPixmap bin = DesktopSymbol::pixmap(
        QStringLiteral("user-trash-symbolic"), QuietPal(m_scheme).soft, 16, devicePixelRatioF());
    w.trash->setIcon(bin.isNull() ? style()->standardIcon(QStyle::SP_TrashIcon) : QIcon(bin));
    w.trash->setAccessibleName(libraryString("library.status.delete", "Delete status"));
    w.trash->setToolTip(w.trash->accessibleName());
    w.trash->setObjectName(QStringLiteral("noteStatusDelete"));
    for (QWidget* control : {static_cast<QWidget*>(w.color), static_cast<QWidget*>(w.up), static_cast<QWidget*>(w.down),
             static_cast<QWidget*>(w.trash)})
        dress(control, m_scheme);
    naming->addWidget(w.dot);
    naming->addWidget(w.name, 1);
    controls->addWidget(w.color);
    controls->addWidget(w.count);
    controls->addWidget(w.up);
    controls->addWidget(w.down);
    controls->addWidget(w.trash);
    controls->addStretch(1);
    line->addLayout(naming, 1);
    line->addLayout(controls);
    rowColumn->addLayout(line);
    w.problem = new QLabel;
    w.problem->setObjectName(QStringLiteral("noteStatusProblem"));
    w.problem->setFont(sized(w.problem->font(), 12));
    tint(w.problem, dangerColor(m_scheme));
    rowColumn->addWidget(w.problem);

    connect(w.name, &QLineEdit::textEdited, this, [this, id](const QString& text) {
        m_drafts.insert(id, text);
        if (m_problems.remove(id) > 0)
            if (const RowWidgets r = m_rows.value(id); r.problem)
                r.problem->hide();
    });
    connect(w.name, &QLineEdit::returnPressed, this, [this, id] { commitRename(id); });
    connect(w.color, &NoteStatusColorPicker::colorChosen, this,
        [this, id](NoteStatusColor c) { m_store.apply(NoteStatusList::recolor(id, c, m_store.list())); });
    connect(
        w.up, &QToolButton::clicked, this, [this, id] { m_store.apply(NoteStatusList::move(id, -1, m_store.list())); });
    connect(w.down, &QToolButton::clicked, this,
        [this, id] { m_store.apply(NoteStatusList::move(id, +1, m_store.list())); });
    connect(w.trash, &QToolButton::clicked, this, [this, id] { openDeleteSheet(id); });
    return w;
}

void NoteStatusesPane::fillRow(const RowWidgets& w, const NoteStatus& status, qsizetype index, qsizetype count)
{
    const auto labelled = [&](const char* key, const char* english) {
        return L10n::format(libraryString(key, english), {status.name});
    };
    w.dot->setColor(status.color);
    const QString text = m_drafts.value(status.id, status.name);
    if (w.name->text() != text)
        w.name->setText(text);
    const QString nameOf = labelled("library.status.name_of", "Name of %@");
    w.name->setPlaceholderText(nameOf);
    w.name->setAccessibleName(nameOf);
    const QString colorOf = labelled("library.status.color_of", "Color of %@");
    w.color->setAccessibleName(colorOf);
    w.color->setToolTip(colorOf);
    w.color->setColor(status.color);
    w.count->setText(NoteStatusPane::countText(m_counts.value(status.id, 0)));
    const auto label = [&](QToolButton* button, const QString& text, bool disabled) {
        button->setToolTip(text);
        button->setAccessibleName(text);
        button->setEnabled(!disabled);
    };
    label(w.up, labelled("library.status.move_up", "Move %@ up"), index == 0);
    label(w.down, labelled("library.status.move_down", "Move %@ down"), index == count - 1);
    label(w.trash, labelled("library.status.delete_named", "Delete %@"), false);
    w.problem->setText(m_problems.value(status.id));
    w.problem->setVisible(m_problems.contains(status.id));
}

// Rows are kept per status and refilled, so a change of one status does not rebuild the whole list.
void NoteStatusesPane::rebuildRows()
{
    const QuietPal pal(m_scheme);
    while (QLayoutItem* item = m_cardLayout->takeAt(0))
        delete item;
    const NoteStatuses& list = m_store.list();

    QSet<QString> current;
    for (const NoteStatus& st : list)
        current.insert(st.id);
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (current.contains(it.key())) {
            ++it;
            continue;
        }
        it->container->hide();
        it->container->deleteLater();
        it = m_rows.erase(it);
    }

    if (!m_empty) {
        m_empty = new QLabel(libraryString("library.status.empty", "No statuses. Add one below."), m_card);
        m_empty->setFont(sized(m_empty->font(), 13));
        tint(m_empty, pal.soft);
        m_empty->setContentsMargins(16, 0, 16, 0);
        m_empty->setMinimumHeight(40);
    }
    m_empty->setVisible(list.isEmpty());
    if (list.isEmpty())
        m_cardLayout->addWidget(m_empty);

    while (m_dividerPool.size() < list.size() - 1) {
        auto* divider = new QFrame(m_card);
        divider->setFixedHeight(1);
        divider->setAutoFillBackground(true);
        QPalette line = divider->palette();
        line.setColor(QPalette::Window, pal.hairline);
        divider->setPalette(line);
        m_dividerPool.append(divider);
    }
    m_dividers = int(std::max<qsizetype>(0, list.size() - 1));
    for (qsizetype i = 0; i < m_dividerPool.size(); ++i)
        m_dividerPool[i]->setVisible(i < m_dividers);

    for (qsizetype index = 0; index < list.size(); ++index) {
        const NoteStatus& status = list[index];
        if (index > 0)
            m_cardLayout->addWidget(m_dividerPool[index - 1]);
        if (!m_rows.contains(status.id))
            m_rows.insert(status.id, makeRow(status.id));
        const RowWidgets w = m_rows.value(status.id);
        fillRow(w, status, index, list.size());
        m_cardLayout->addWidget(w.container);
        w.container->show();
    }
    refreshAddRow();
}

void NoteStatusesPane::refreshAddRow()
{
    const bool full = m_store.list().size() >= NoteStatusList::maxCount;
    m_newName->setPlaceholderText(full ? libraryString("library.status.full_placeholder", "Up to 50 statuses")
                                       : libraryString("library.status.new_placeholder", "New status"));
    m_newName->setEnabled(!full);
    m_add->setEnabled(!full);
}

bool NoteStatusesPane::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        const QString id = watched->property("statusID").toString();
        if (!id.isEmpty()) {
            restore(id);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void NoteStatusesPane::restore(const QString& statusID)
{
    m_drafts.remove(statusID);
    m_problems.remove(statusID);
    if (const RowWidgets r = m_rows.value(statusID); r.name) {
        if (const std::optional<NoteStatus> s = statusWithID(statusID))
            r.name->setText(s->name);
        r.problem->hide();
    }
}

void NoteStatusesPane::commitRename(const QString& statusID)
{
    if (!m_drafts.contains(statusID))
        return;
    const std::optional<NoteStatus> before = statusWithID(statusID);
    const QString draft = m_drafts.take(statusID);
    const std::optional<NoteStatusRefusal> refusal
        = m_store.apply(NoteStatusList::rename(statusID, draft, m_store.list()));
    if (refusal) {
        m_problems.insert(statusID, refusal->message());
        if (const RowWidgets r = m_rows.value(statusID); r.name) {
            if (before)
                r.name->setText(before->name);
            r.problem->setText(refusal->message());
            r.problem->show();
        }
        return;
    }
    const std::optional<NoteStatus> after = statusWithID(statusID);
    if (!after || !before || after->name == before->name) {
        if (const RowWidgets r = m_rows.value(statusID); r.name && after)
            r.name->setText(after->name);
        return;
    }
    const QPointer<NoteStatusesPane> self(this);
    m_host.rewrite(before->name, after->name, [self](NoteStatusRewrite::Outcome outcome) {
        if (!self)
            return;
        if (const std::optional<QString> text = NoteStatusPane::renameAnnouncement(outcome))
            self->announce(*text);
        self->refreshCounts();
    });
}

void NoteStatusesPane::add()
{
    const std::optional<NoteStatusRefusal> refusal
        = m_store.apply(NoteStatusList::add(m_newName->text(), m_newColor->color(), m_store.list()));
    if (refusal) {
        m_addProblem->setText(refusal->message());
        m_addProblem->show();
        return;
    }
    m_addProblem->hide();
    m_addProblem->clear();
    m_newName->clear();
}

void NoteStatusesPane::openDeleteSheet(const QString& statusID)
{
    refreshCounts();
    const std::optional<NoteStatus> status = statusWithID(statusID);
    if (!status)
        return;
    if (m_sheet)
        m_sheet->deleteLater();
    const NoteStatus s = *status;
    m_sheet = new NoteStatusDeleteSheet(
        s, m_counts.value(s.id, 0), NoteStatusPane::moveTargets(m_store.list(), s.id), m_scheme,
        [this] { m_sheet = nullptr; }, [this, s](NoteStatusPane::DeleteChoice choice) { deleteStatus(s, choice); },
        this);
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet->setWindowModality(Qt::WindowModal);
    m_sheet->open();
}

void NoteStatusesPane::deleteStatus(const NoteStatus& status, const NoteStatusPane::DeleteChoice& choice)
{
    m_sheet = nullptr;
    // The count the sheet was opened with; the recount after the removal no longer knows this status.
    const int noteCount = m_counts.value(status.id, 0);
    if (m_store.apply(NoteStatusList::remove(status.id, m_store.list())))
        return; // refused: nothing more, silently
    const auto finish = [self = QPointer<NoteStatusesPane>(this), status, choice](NoteStatusRewrite::Outcome outcome) {
        if (!self)
            return;
        self->announce(NoteStatusPane::deleteAnnouncement(status.name, choice, outcome));
        self->refreshCounts();
    };
    if (noteCount >= 1)
        m_host.rewrite(status.name, choice.moveTo, finish);
    else
        finish({});
}

void NoteStatusesPane::announce(const QString& text)
{
    m_announcement = text;
    m_announcementLabel->setText(text);
    m_announcementLabel->show();
    m_announcementLabel->setAccessibleName(text);
    QAccessibleEvent event(m_announcementLabel, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
    emit announced(text);
}

} // namespace tollvane
