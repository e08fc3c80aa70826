#include "tasks/views/ActionItemReviewCard.h"

#include "design/L10n.h"
#include "foundation/OffMainThread.h"
#include "tasks/ActionItemDraft.h"
#include "tasks/ActionItemsCopy.h"
#include "tasks/views/TaskCardPieces.h"
#include "tasks/views/TaskRowPieces.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace tollvane {

namespace {

using Entry = ActionItemReviewCopy::Entry;

QLabel* reviewLabel(const QString& text, double size, QFont::Weight weight, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(ActionItemsPaint::font(size, weight));
    label->setStyleSheet(QStringLiteral("color: %1").arg(color.name(QColor::HexArgb)));
    return label;
}

// A footer action: an optional symbol and the title on a rounded face.
TaskCardButton* actionFace(QWidget* parent, const QString& title, const QString& icon, const QString& fallback,
    std::function<QColor()> tint, std::function<QColor()> fill, std::function<QColor()> stroke)
{
    const QFont font = ActionItemsPaint::font(13, QFont::Medium);
    auto* button = new TaskCardButton(parent, [=](QPainter& p, const QRectF& r, bool hovered) {
        const QPainterPath shape = ActionItemsPaint::rounded(r.adjusted(0.5, 0.5, -0.5, -0.5), 6);
        p.fillPath(shape, hovered && fill().alpha() == 0 ? ActionItemsPaint::faded(tint(), 0.08) : fill());
        p.setPen(QPen(stroke(), 1));
        p.drawPath(shape);
        double x = r.left() + 12;
        if (!icon.isEmpty()) {
            TaskCardPaint::symbol(p, QRectF(x, r.top(), 13, r.height()), icon, fallback, tint(), 12);
            x += 13 + 7;
        }
        p.setFont(font);
        p.setPen(tint());
        p.drawText(QRectF(x, r.top(), r.right() - x, r.height()), Qt::AlignVCenter | Qt::AlignLeft, title);
    });
    button->setAccessibleName(title);
    button->setFixedSize(12 + (icon.isEmpty() ? 0 : 13 + 7) + QFontMetrics(font).horizontalAdvance(title) + 12 + 1, 30);
    return button;
}

} // namespace

ActionItemReviewCard::ActionItemReviewCard(Inputs inputs, ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_in(std::move(inputs))
    , m_scheme(scheme)
    , m_now(QDateTime::currentDateTime())
    , m_picked(m_now)
{
    const QuietPal pal(scheme);
    setObjectName(QStringLiteral("actionItemReviewCard"));
    setAccessibleName(ActionItemReviewCopy::text(Entry::title));
    setFocusPolicy(Qt::StrongFocus);
    setFixedWidth(600);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(22, 18, 22, 16);
    m_column->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(reviewLabel(ActionItemReviewCopy::text(Entry::title), 12.5, QFont::DemiBold, pal.ink, this));
    auto* counter = reviewLabel(m_in.counter, 12.5, QFont::Normal, pal.faint, this);
    counter->setObjectName(QStringLiteral("actionItemReviewCounter"));
    header->addWidget(counter);
    header->addStretch(1);
    m_close = new TaskCardButton(this, [pal](QPainter& p, const QRectF& r, bool hovered) {
        if (hovered)
            p.fillPath(ActionItemsPaint::rounded(r, 6), pal.chromeHigh);
        TaskCardPaint::symbol(p, r, QStringLiteral("window-close-symbolic"), QStringLiteral("✕"), pal.soft, 11);
    });
    m_close->setObjectName(QStringLiteral("actionItemReviewClose"));
    m_close->setFixedSize(24, 24);
    m_close->setAccessibleName(ActionItemReviewCopy::text(Entry::close));
    m_close->setToolTip(m_close->accessibleName());
    connect(m_close, &QAbstractButton::clicked, this, [this] {
        if (m_in.onClose)
            m_in.onClose();
    });
    header->addWidget(m_close);
    m_column->addLayout(header);

    auto* text = reviewLabel(m_in.task.text, 20, QFont::DemiBold, pal.ink, this);
    text->setObjectName(QStringLiteral("actionItemReviewText"));
    text->setWordWrap(true);
    m_column->addWidget(text);

    QVBoxLayout* from = section(Entry::from);
    auto* fromRow = new QHBoxLayout;
    fromRow->setSpacing(8);
    const bool manual = m_in.task.sourceFolder == QLatin1String("manual");
    auto* icon = new TaskCardButton(this, [pal, manual](QPainter& p, const QRectF& r, bool) {
        TaskCardPaint::symbol(p, r,
            manual ? QStringLiteral("text-x-generic-symbolic") : QStringLiteral("audio-input-microphone-symbolic"),
            manual ? QStringLiteral("▤") : QStringLiteral("●"), pal.faint, 12);
    });
    icon->setObjectName(manual ? QStringLiteral("actionItemReviewManualIcon") : QStringLiteral("actionItemReviewMic"));
    icon->setFixedSize(14, 18);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    fromRow->addWidget(icon);
    // One line: a long title is cut, leaving room for the detail.
    const QString sourceTitle = QFontMetrics(ActionItemsPaint::font(13))
                                    .elidedText(m_in.task.sourceTitle, Qt::ElideRight, m_in.sourceDetail ? 360 : 530);
    auto* title = reviewLabel(sourceTitle, 13, QFont::Normal, pal.ink, this);
    title->setObjectName(QStringLiteral("actionItemReviewSource"));
    fromRow->addWidget(title);
    if (m_in.sourceDetail) {
        auto* detail = reviewLabel(QStringLiteral("· ") + *m_in.sourceDetail, 13, QFont::Normal, pal.faint, this);
        detail->setObjectName(QStringLiteral("actionItemReviewSourceDetail"));
        detail->setMinimumWidth(0);
        detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        fromRow->addWidget(detail, 1);
    } else {
        fromRow->addStretch(1);
    }
    from->addLayout(fromRow);
    m_contextAt = m_column->count();

    if (m_in.task.due) {
        QVBoxLayout* due = section(Entry::due);
        auto* line = reviewLabel(
            ActionItemReview::dueLine(*m_in.task.due, m_now, m_in.zone, QLocale()), 13, QFont::Normal, pal.ink, this);
        line->setObjectName(QStringLiteral("actionItemReviewDue"));
        due->addWidget(line);
        m_picked = *m_in.task.due;
    }

    auto* rule = new QWidget(this);
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QPalette rp = rule->palette();
    rp.setColor(QPalette::Window, pal.hairline);
    rule->setPalette(rp);
    auto* ruleRow = new QHBoxLayout;
    ruleRow->setContentsMargins(-22, 0, -22, 0);
    ruleRow->addWidget(rule);
    auto* footer = new QVBoxLayout;
    footer->setSpacing(14);
    footer->addLayout(ruleRow);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_dismiss = actionFace(
        this, ActionItemReviewCopy::text(Entry::dismiss), {}, {}, [pal] { return pal.soft; },
        [] { return QColor(Qt::transparent); }, [] { return QColor(Qt::transparent); });
    m_dismiss->setObjectName(QStringLiteral("actionItemReviewDismiss"));
    connect(m_dismiss, &QAbstractButton::clicked, this, [this] {
        if (m_in.onDismiss)
            m_in.onDismiss();
    });
    m_changeDate = actionFace(
        this, ActionItemReviewCopy::text(Entry::changeDate), QStringLiteral("x-office-calendar-symbolic"),
        QStringLiteral("▦"), [pal] { return pal.ink; }, [this, pal] { return m_menu ? pal.chromeHigh : pal.panel; },
        [pal] { return pal.keyline; });
    m_changeDate->setObjectName(QStringLiteral("actionItemReviewChangeDate"));
    connect(m_changeDate, &QAbstractButton::clicked, this, &ActionItemReviewCard::toggleDateMenu);
    m_markDone = actionFace(
        this, ActionItemReviewCopy::text(Entry::markDone), QStringLiteral("object-select-symbolic"),
        QStringLiteral("✓"), [pal] { return pal.mint; }, [pal] { return ActionItemsPaint::faded(pal.mint, 0.12); },
        [pal] { return ActionItemsPaint::faded(pal.mint, 0.35); });
    m_markDone->setObjectName(QStringLiteral("actionItemReviewMarkDone"));
    connect(m_markDone, &QAbstractButton::clicked, this, [this] {
        if (m_in.onMarkDone)
            m_in.onMarkDone();
    });
    actions->addWidget(m_dismiss);
    actions->addStretch(1);
    actions->addWidget(m_changeDate);
    actions->addWidget(m_markDone);
    footer->addLayout(actions);
    m_column->addLayout(footer);
}

ActionItemReviewCard::~ActionItemReviewCard()
{
    if (m_menu) {
        m_menu->disconnect(this);
        delete m_menu;
    }
}

void ActionItemReviewCard::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_menu)
        m_menu->close();
}

QAbstractButton* ActionItemReviewCard::markDoneButton() const
{
    return m_markDone;
}
QAbstractButton* ActionItemReviewCard::dismissButton() const
{
    return m_dismiss;
}
QAbstractButton* ActionItemReviewCard::changeDateButton() const
{
    return m_changeDate;
}
QAbstractButton* ActionItemReviewCard::closeButton() const
{
    return m_close;
}

QVBoxLayout* ActionItemReviewCard::section(ActionItemReviewCopy::Entry label)
{
    auto* holder = new QWidget(this);
    auto* stack = new QVBoxLayout(holder);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    auto* caption = reviewLabel(
        ActionItemReviewCopy::text(label).toUpper(), 10.5, QFont::DemiBold, QuietPal(m_scheme).faint, holder);
    QFont f = caption->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    caption->setFont(f);
    stack->addWidget(caption);
    m_column->addWidget(holder);
    return stack;
}

void ActionItemReviewCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            setFocus(Qt::OtherFocusReason);
    });
    if (m_loading || !m_in.loadQuotes)
        return;
    m_loading = true;
    // The note may be sealed; it and its sidecar are read once, off the main thread. A card gone before the read
    // ends drops the result.
    auto load = m_in.loadQuotes;
    const QString path = m_in.task.sourcePath;
    const QString line = m_in.task.rawLine;
    OffMainThread::onPool<Quotes>(
        this, [load, path, line] { return load(path, line); },
        [this](Quotes quotes) {
            m_quotes = std::move(quotes);
            showQuotes();
            emit quotesLoaded();
        });
}

void ActionItemReviewCard::showQuotes()
{
    if (!m_quotes || m_quotes->isEmpty() || m_context)
        return;
    const QuietPal pal(m_scheme);
    m_context = new QWidget(this);
    m_context->setObjectName(QStringLiteral("actionItemReviewContext"));
    auto* stack = new QVBoxLayout(m_context);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    auto* caption
        = reviewLabel(ActionItemReviewCopy::text(Entry::context).toUpper(), 10.5, QFont::DemiBold, pal.faint, this);
    QFont f = caption->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    caption->setFont(f);
    stack->addWidget(caption);
    for (const ActionItemReview::Quote& quote : *m_quotes) {
        auto* block = new QVBoxLayout;
        block->setSpacing(6);
        auto* quoted = new QWidget(m_context);
        auto* bar = new QHBoxLayout(quoted);
        bar->setContentsMargins(0, 0, 0, 0);
        bar->setSpacing(10);
        auto* edge = new QWidget(quoted);
        edge->setFixedWidth(2);
        edge->setAutoFillBackground(true);
        QPalette ep = edge->palette();
        ep.setColor(QPalette::Window, pal.keyline);
        edge->setPalette(ep);
        auto* said = reviewLabel(
            QStringLiteral("“") + quote.text + QStringLiteral("”"), 13.5, QFont::Normal, pal.soft, quoted);
        said->setObjectName(QStringLiteral("actionItemReviewQuote"));
        said->setWordWrap(true);
        bar->addWidget(edge);
        bar->addWidget(said, 1);
        block->addWidget(quoted);
        auto* who = reviewLabel(
            ActionItemReviewCopy::text(
                quote.speaker == ActionItemReview::Quote::Speaker::me ? Entry::saidByMe : Entry::saidByThem),
            12, QFont::Normal, pal.faint, m_context);
        who->setObjectName(QStringLiteral("actionItemReviewSaidBy"));
        block->addWidget(who);
        stack->addLayout(block);
    }
    m_column->insertWidget(m_contextAt, m_context);
    if (QWidget* host = parentWidget())
        QMetaObject::invokeMethod(host, "update");
    adjustSize();
}

bool ActionItemReviewCard::event(QEvent* event)
{
    // Escape is the card's while it has the keyboard: a window or page shortcut for it would take the key first, and
    // the review would stay open until a click on the backdrop closed it (the click lost).
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void ActionItemReviewCard::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        if (m_in.onClose)
            m_in.onClose();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ActionItemReviewCard::toggleDateMenu()
{
    m_pickingDate = false;
    if (m_menu) {
        m_menu->close();
        return;
    }
    m_menu = new TaskPopover(m_changeDate, m_scheme, 220);
    connect(m_menu, &TaskPopover::closed, this, [this] { m_changeDate->update(); });
    fillDateMenu();
    m_menu->showFrom(true);
    m_changeDate->update();
}

void ActionItemReviewCard::fillDateMenu()
{
    TaskPopover* menu = m_menu;
    const QuietPal pal(m_scheme);
    QLayoutItem* item;
    while ((item = menu->content()->takeAt(0))) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    m_calendar = nullptr;
    using Pick = ActionItemDraft::QuickPick;
    for (Pick pick : {Pick::today, Pick::tomorrow, Pick::nextWeek}) {
        const QString day = ActionItemDraft::quickPickDate(pick, m_now, m_in.zone);
        auto* row = new TaskMenuRow(menu, m_scheme, ActionItemCreateCopy::quickPickTitle(pick), false, 30,
            ActionItemCreateCopy::dueChip(day, m_now, m_in.zone).value_or(QString()));
        row->setObjectName(QStringLiteral("actionItemReviewPick"));
        connect(row, &QAbstractButton::clicked, this, [this, day, menu] {
            menu->close();
            if (m_in.onChangeDate)
                m_in.onChangeDate(day);
        });
        menu->content()->addWidget(row);
    }
    auto* divider = new QWidget(menu);
    divider->setFixedHeight(9);
    auto* line = new QWidget(divider);
    line->setGeometry(0, 4, 400, 1);
    line->setAutoFillBackground(true);
    QPalette lp = line->palette();
    lp.setColor(QPalette::Window, pal.hairline);
    line->setPalette(lp);
    menu->content()->addWidget(divider);
    const QString pickTitle = L10n::string(
        QStringLiteral("library.action_items.create.pickDate"), QStringLiteral("Library"), QStringLiteral("Pick date"));
    auto* pickDate = new TaskMenuRow(menu, m_scheme, pickTitle, false, 30);
    connect(pickDate, &QAbstractButton::clicked, this, [this] {
        m_pickingDate = !m_pickingDate;
        QTimer::singleShot(0, this, [this] {
            if (m_menu)
                fillDateMenu();
        });
    });
    menu->content()->addWidget(pickDate);
    if (m_pickingDate) {
        auto* calendar = new QCalendarWidget(menu);
        calendar->setObjectName(QStringLiteral("actionItemReviewCalendar"));
        calendar->setAccessibleName(L10n::string(QStringLiteral("library.action_items.create.dueDate"),
            QStringLiteral("Library"), QStringLiteral("Due date")));
        calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        calendar->setSelectedDate(m_picked.toTimeZone(m_in.zone).date());
        connect(calendar, &QCalendarWidget::clicked, this,
            [this](QDate date) { m_picked = QDateTime(date, QTime(0, 0), m_in.zone); });
        auto* holder = new QWidget(menu);
        auto* inset = new QVBoxLayout(holder);
        inset->setContentsMargins(6, 0, 6, 0);
        inset->addWidget(calendar);
        auto* applyRow = new QHBoxLayout;
        applyRow->setContentsMargins(0, 6, 0, 6);
        applyRow->addStretch(1);
        auto* apply = new QPushButton(ActionItemReviewCopy::text(Entry::changeDate), holder);
        apply->setObjectName(QStringLiteral("actionItemReviewApplyDate"));
        connect(apply, &QPushButton::clicked, this, [this, menu] {
            const QString day = ActionItemDraft::isoDay(m_picked, m_in.zone);
            menu->close();
            if (m_in.onChangeDate)
                m_in.onChangeDate(day);
        });
        applyRow->addWidget(apply);
        inset->addLayout(applyRow);
        menu->content()->addWidget(holder);
        m_calendar = calendar;
    }
    menu->setContentWidth(m_pickingDate ? 260 : 220);
    if (menu->isVisible())
        menu->showFrom(true);
}

} // namespace tollvane
