#include "meetings/companion/views/CompanionAskPane.h"

#include "design/L10n.h"
#include "dictation/bar/views/BarPaint.h"
#include "meetings/companion/CompanionPalette.h"
#include "meetings/companion/views/CompanionColors.h"
#include "platform/pasteboard/Pasteboard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QChildEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>

namespace tollvane {

namespace {

QString askText(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("MeetingCompanion"), QString::fromUtf8(english));
}

QFont askFont(double size, QFont::Weight weight = QFont::Normal, bool mono = false)
{
    return BarPaint::font(size, weight, mono);
}

constexpr int bubbleGap = 24; // free room kept on the leading side of a question
constexpr double bubblePadX = 11, bubblePadY = 7;
constexpr int turnSpacing = 16;

// Height of `text` wrapped to `width` in `font`.
double wrappedHeight(const QString& text, const QFont& font, double width)
{
    const QFontMetricsF fm(font);
    if (text.isEmpty())
        return fm.height();
    const QRectF r = fm.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap | Qt::AlignLeft, text);
    return std::max(r.height(), fm.height());
}

// Three dots that fade between full and 0.3 opacity in a wave, each 0.2 s after the one before; still at 0.6 under
// reduce motion.
class AskThinkingDots final : public QWidget {
public:
    explicit AskThinkingDots(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("askThinkingDots"));
        setFixedHeight(12);
        m_tick = new QTimer(this);
        m_tick->setInterval(33);
        connect(m_tick, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    }
    QColor color;
    void setAnimate(bool animate)
    {
        m_animate = animate;
        restart();
    }
    // A new row each time an answer is awaited: the wave starts from its beginning.
    void restart()
    {
        m_clock.start();
        if (m_animate && isVisible())
            m_tick->start();
        else
            m_tick->stop();
        update();
    }

protected:
    void showEvent(QShowEvent*) override { restart(); }
    void hideEvent(QHideEvent*) override { m_tick->stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        const double elapsed = m_clock.isValid() ? double(m_clock.elapsed()) / 1000.0 : 0;
        for (int i = 0; i < 3; ++i) {
            double opacity = 0.6;
            if (m_animate) {
                // 0.6 s from 1.0 to 0.3 and back, eased, forever.
                const double t = std::max(0.0, elapsed - 0.2 * i);
                const double leg = std::fmod(t, 1.2);
                const double x = leg < 0.6 ? leg / 0.6 : (1.2 - leg) / 0.6;
                const double eased = x < 0.5 ? 2 * x * x : 1 - std::pow(-2 * x + 2, 2) / 2;
                opacity = 1.0 - 0.7 * eased;
            }
            p.setOpacity(opacity);
            p.drawEllipse(QRectF(i * 9.0, (height() - 5) / 2.0, 5, 5));
        }
    }

private:
    QTimer* m_tick = nullptr;
    QElapsedTimer m_clock;
    bool m_animate = true;
};

// The suggestion pills, leading, 6 apart, carried onto a further line when the pane is too narrow for them whole.
class PillRow final : public QWidget {
public:
    explicit PillRow(QWidget* parent)
        : QWidget(parent)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }
    QSize sizeHint() const override { return QSize(width(), place(width() > 0 ? width() : 372, false)); }
    QSize minimumSizeHint() const override { return QSize(0, place(width() > 0 ? width() : 372, false)); }

protected:
    void resizeEvent(QResizeEvent*) override { place(width(), true); }
    void childEvent(QChildEvent* event) override
    {
        QWidget::childEvent(event);
        updateGeometry();
    }

private:
    int place(int width, bool move) const
    {
        int x = 0, y = 0, line = 0;
        for (QObject* child : children()) {
            auto* w = qobject_cast<QWidget*>(child);
            if (!w || w->isHidden())
                continue;
            const QSize size = w->sizeHint();
            if (x > 0 && x + size.width() > width) {
                x = 0;
                y += line + 6;
                line = 0;
            }
            if (move)
                w->setGeometry(x, y, size.width(), size.height());
            x += size.width() + 6;
            line = std::max(line, size.height());
        }
        return y + line;
    }
};

QPainterPath bubblePath(const QRectF& r)
{
    // 12 at the top corners and the bottom left, 4 at the bottom right.
    const double big = 12, small = 4;
    QPainterPath path;
    path.moveTo(r.left() + big, r.top());
    path.lineTo(r.right() - big, r.top());
    path.quadTo(r.topRight(), QPointF(r.right(), r.top() + big));
    path.lineTo(r.right(), r.bottom() - small);
    path.quadTo(r.bottomRight(), QPointF(r.right() - small, r.bottom()));
    path.lineTo(r.left() + big, r.bottom());
    path.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - big));
    path.lineTo(r.left(), r.top() + big);
    path.quadTo(r.topLeft(), QPointF(r.left() + big, r.top()));
    path.closeSubpath();
    return path;
}

QString copyWord(bool copied)
{
    return copied ? QStringLiteral("Copied") : QStringLiteral("Copy");
}

} // namespace

// --- thread model ---

CompanionAskThreadModel::CompanionAskThreadModel(MeetingCompanionModel& model, QObject* parent)
    : QAbstractListModel(parent)
    , m_model(model)
    , m_turns(model.askTurns())
{
    connect(&m_model, &MeetingCompanionModel::askTurnsChanged, this, &CompanionAskThreadModel::reload);
}

void CompanionAskThreadModel::reload()
{
    const QList<MeetingCompanionModel::AskTurn>& next = m_model.askTurns();
    // Turns are only appended and filled in: new rows are inserted, changed ones repaint in place.
    const qsizetype known = std::min(m_turns.size(), next.size());
    QList<MeetingCompanionModel::AskTurn> old = m_turns;
    if (next.size() < m_turns.size()) {
        beginResetModel();
        m_turns = next;
        endResetModel();
        return;
    }
    if (next.size() > m_turns.size()) {
        beginInsertRows({}, int(m_turns.size()), int(next.size() - 1));
        m_turns = next;
        endInsertRows();
    } else {
        m_turns = next;
    }
    for (qsizetype i = 0; i < known; ++i)
        if (!(old.at(i) == next.at(i)))
            emit dataChanged(index(int(i)), index(int(i)));
}

int CompanionAskThreadModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_turns.size());
}

CompanionAskThreadModel::Outcome CompanionAskThreadModel::outcome(const MeetingCompanionModel::AskTurn& turn)
{
    if (turn.gatedReason)
        return Outcome::gated;
    if (turn.answer)
        return Outcome::answered;
    if (turn.failed)
        return Outcome::failed;
    return Outcome::pending;
}

QString CompanionAskThreadModel::failedText()
{
    return askText("meeting_companion.ask_failed", "Tollvane could not answer that from this meeting.");
}

QString CompanionAskThreadModel::outcomeText(const MeetingCompanionModel::AskTurn& turn)
{
    switch (outcome(turn)) {
    case Outcome::gated:
        return *turn.gatedReason;
    case Outcome::answered:
        return *turn.answer;
    case Outcome::failed:
        return turn.failureText.value_or(failedText());
    case Outcome::pending:
        break;
    }
    return {};
}

QVariant CompanionAskThreadModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_turns.size())
        return {};
    const MeetingCompanionModel::AskTurn& turn = m_turns.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case questionRole:
        return turn.question;
    case outcomeRole:
        return int(outcome(turn));
    case outcomeTextRole:
        return outcomeText(turn);
    case citationsRole: {
        QVariantList seconds;
        if (outcome(turn) == Outcome::answered)
            for (const TollvaneCloudAsk::Citation& c : turn.citations)
                seconds.append(c.seconds);
        return seconds;
    }
    case turnIDRole:
        return turn.id;
    case Qt::AccessibleTextRole: {
        // What a screen reader says of the row: the outcome, then each citation link.
        QStringList said {outcomeText(turn)};
        if (outcome(turn) == Outcome::answered)
            for (const TollvaneCloudAsk::Citation& c : turn.citations)
                said << L10n::string(QStringLiteral("library.meeting_companion.ask_cloud.citation"),
                    QStringLiteral("Library"), QStringLiteral("Show %@ in the transcript"))
                            .replace(QStringLiteral("%@"), CompanionAskPane::stampText(c.seconds));
        return said.join(QLatin1Char('\n'));
    }
    default:
        return {};
    }
}

// --- turn delegate ---

CompanionAskTurnDelegate::CompanionAskTurnDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

CompanionAskTurnDelegate::Layout CompanionAskTurnDelegate::layout(const QModelIndex& index, int width) const
{
    Layout l;
    const QString question = index.data(CompanionAskThreadModel::questionRole).toString();
    const auto outcome = CompanionAskThreadModel::Outcome(index.data(CompanionAskThreadModel::outcomeRole).toInt());
    const QFont questionFont = askFont(14);
    const QFontMetricsF qm(questionFont);
    const double maxText = std::max(40.0, width - bubbleGap - 2 * bubblePadX);
    const QRectF natural = qm.boundingRect(QRectF(0, 0, maxText, 1e6), Qt::TextWordWrap | Qt::AlignLeft, question);
    const double textWidth = std::min(maxText, std::ceil(natural.width()) + 1);
    const double textHeight = std::max(natural.height(), qm.height());
    l.bubble = QRectF(width - textWidth - 2 * bubblePadX, 0, textWidth + 2 * bubblePadX, textHeight + 2 * bubblePadY);
    l.question = l.bubble.adjusted(bubblePadX, bubblePadY, -bubblePadX, -bubblePadY);
    double y = l.bubble.bottom();
    if (outcome != CompanionAskThreadModel::Outcome::pending) {
        const QString text = index.data(CompanionAskThreadModel::outcomeTextRole).toString();
        const QFont font = askFont(outcome == CompanionAskThreadModel::Outcome::answered ? 14 : 13);
        y += 8;
        l.outcome = QRectF(0, y, width, wrappedHeight(text, font, width));
        y = l.outcome.bottom();
    }
    if (outcome == CompanionAskThreadModel::Outcome::answered) {
        const QFontMetricsF lm(askFont(11, QFont::Medium, true));
        const QVariantList citations = index.data(CompanionAskThreadModel::citationsRole).toList();
        if (!citations.isEmpty()) {
            y += 4;
            double x = 0;
            for (const QVariant& seconds : citations) {
                const double w = std::ceil(lm.horizontalAdvance(CompanionAskPane::stampText(seconds.toDouble())));
                l.citations.append(QRectF(x, y, w, lm.height()));
                x += w + 6;
            }
            y += lm.height();
        }
        y += 4;
        const QFontMetricsF cm(askFont(11, QFont::Medium));
        l.copy = QRectF(0, y, 12 + 4 + cm.horizontalAdvance(copyWord(true)), std::max(12.0, cm.height()));
        y = l.copy.bottom();
    }
    l.height = int(std::ceil(y)) + turnSpacing;
    return l;
}

QSize CompanionAskTurnDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const int width = view ? view->viewport()->width() : option.rect.width();
    return QSize(width, layout(index, width).height);
}

void CompanionAskTurnDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const CompanionPalette& pal = CompanionPalette::forScheme(m_dark);
    const Layout l = layout(index, option.rect.width());
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->translate(option.rect.topLeft());
    p->setPen(Qt::NoPen);
    p->setBrush(CompanionColors::color(pal.plateMe));
    p->drawPath(bubblePath(l.bubble));
    p->setFont(askFont(14));
    p->setPen(CompanionColors::color(pal.ink));
    p->drawText(l.question, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
        index.data(CompanionAskThreadModel::questionRole).toString());
    const auto outcome = CompanionAskThreadModel::Outcome(index.data(CompanionAskThreadModel::outcomeRole).toInt());
    if (outcome != CompanionAskThreadModel::Outcome::pending) {
        const bool answered = outcome == CompanionAskThreadModel::Outcome::answered;
        p->setFont(askFont(answered ? 14 : 13));
        p->setPen(CompanionColors::color(answered ? pal.ink : pal.soft));
        // Verbatim: no markup is read, line breaks stay.
        p->drawText(l.outcome, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
            index.data(CompanionAskThreadModel::outcomeTextRole).toString());
    }
    if (outcome == CompanionAskThreadModel::Outcome::answered) {
        const QVariantList citations = index.data(CompanionAskThreadModel::citationsRole).toList();
        QFont link = askFont(11, QFont::Medium, true);
        link.setUnderline(true);
        p->setFont(link);
        p->setPen(CompanionColors::color(pal.soft));
        for (int i = 0; i < citations.size() && i < l.citations.size(); ++i)
            p->drawText(l.citations.at(i), Qt::AlignLeft | Qt::AlignVCenter,
                CompanionAskPane::stampText(citations.at(i).toDouble()));
        const bool copied = index.data(CompanionAskThreadModel::turnIDRole).toUuid() == m_copied;
        const QColor soft = CompanionColors::color(pal.soft);
        const QRectF icon(l.copy.left(), l.copy.center().y() - 5.5, 11, 11);
        QPen pen(soft, 1.3);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p->setPen(pen);
        p->setBrush(Qt::NoBrush);
        if (copied) {
            QPainterPath tick;
            tick.moveTo(icon.left() + 1, icon.center().y());
            tick.lineTo(icon.left() + 4.5, icon.bottom() - 2);
            tick.lineTo(icon.right() - 1, icon.top() + 2);
            p->drawPath(tick);
        } else {
            // Two overlapping sheets.
            p->drawRoundedRect(QRectF(icon.left() + 3, icon.top(), 8, 8.5), 1.5, 1.5);
            p->drawRoundedRect(QRectF(icon.left(), icon.top() + 2.5, 8, 8.5), 1.5, 1.5);
        }
        p->setFont(askFont(11, QFont::Medium));
        p->setPen(soft);
        p->drawText(l.copy.adjusted(16, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, copyWord(copied));
    }
    p->restore();
}

bool CompanionAskTurnDelegate::editorEvent(
    QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease && event->type() != QEvent::MouseMove)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const Layout l = layout(index, option.rect.width());
    const QPointF at = mouse->position() - QPointF(option.rect.topLeft());
    const QVariantList citations = index.data(CompanionAskThreadModel::citationsRole).toList();
    int hitCitation = -1;
    for (int i = 0; i < l.citations.size(); ++i)
        if (l.citations.at(i).adjusted(-2, -2, 2, 2).contains(at))
            hitCitation = i;
    const bool hitCopy = !l.copy.isEmpty() && l.copy.adjusted(-2, -2, 2, 2).contains(at);
    if (event->type() == QEvent::MouseMove) {
        if (QWidget* viewport = option.widget ? const_cast<QWidget*>(option.widget) : nullptr)
            if (auto* view = qobject_cast<QAbstractItemView*>(viewport))
                view->viewport()->setCursor(hitCitation >= 0 || hitCopy ? Qt::PointingHandCursor : Qt::ArrowCursor);
        return false;
    }
    if (mouse->button() != Qt::LeftButton)
        return false;
    if (hitCitation >= 0 && hitCitation < citations.size()) {
        emit citationPressed(citations.at(hitCitation).toDouble());
        return true;
    }
    if (hitCopy) {
        emit copyPressed(index);
        return true;
    }
    return false;
}

bool CompanionAskTurnDelegate::helpEvent(
    QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const Layout l = layout(index, option.rect.width());
    const QPointF at = QPointF(event->pos()) - QPointF(option.rect.topLeft());
    const QVariantList citations = index.data(CompanionAskThreadModel::citationsRole).toList();
    for (int i = 0; i < l.citations.size() && i < citations.size(); ++i)
        if (l.citations.at(i).contains(at)) {
            QToolTip::showText(event->globalPos(),
                L10n::string(QStringLiteral("library.meeting_companion.ask_cloud.citation"), QStringLiteral("Library"),
                    QStringLiteral("Show %@ in the transcript"))
                    .replace(QStringLiteral("%@"), CompanionAskPane::stampText(citations.at(i).toDouble())),
                view);
            return true;
        }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// --- pane ---

QString CompanionAskPane::stampText(double seconds)
{
    const double whole = std::isfinite(seconds) ? std::floor(std::max(0.0, seconds)) : 0;
    const qint64 total = whole > 9.0e15 ? qint64(9.0e15) : qint64(whole);
    return QStringLiteral("%1:%2").arg(total / 60, 2, 10, QLatin1Char('0')).arg(total % 60, 2, 10, QLatin1Char('0'));
}

QList<std::pair<QString, QString>> CompanionAskPane::suggestions()
{
    return {
        {askText("meeting_companion.ask_suggestion_summarize", "Summarize so far"),
            askText("meeting_companion.ask_summarize_question", "Summarize the meeting so far in a few short bullets.")},
        {askText("meeting_companion.ask_suggestion_open_questions", "Open questions"),
            askText("meeting_companion.ask_open_questions_question",
                "List the open questions raised so far that have no answer yet.")},
        {askText("meeting_companion.ask_suggestion_draft_follow_up", "Draft the follow up"),
            askText("meeting_companion.ask_draft_follow_up_question",
                "Draft a short follow-up message with the decisions, action items and owners so far.")},
    };
}

CompanionAskPane::CompanionAskPane(MeetingCompanionModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("companionAskPane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack);

    const auto suggestionRow = [this](QWidget* parent) {
        auto* row = new PillRow(parent);
        row->setObjectName(QStringLiteral("askSuggestions"));
        for (const auto& [title, question] : suggestions()) {
            auto* pill = new QPushButton(title, row);
            pill->setObjectName(QStringLiteral("askSuggestion"));
            pill->setCursor(Qt::PointingHandCursor);
            pill->setAccessibleName(title);
            pill->setFont(askFont(12));
            connect(pill, &QPushButton::clicked, this, [this, question = question] {
                const QString trimmed = question.trimmed();
                if (!trimmed.isEmpty())
                    emit submitAsk(trimmed);
            });
        }
        m_suggestionRows.append(row);
        return row;
    };

    m_empty = new QWidget(m_stack);
    m_empty->setObjectName(QStringLiteral("askEmptyState"));
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(0, 0, 0, 0);
    empty->setSpacing(14);
    auto* scaffold = new QVBoxLayout;
    scaffold->setSpacing(8);
    auto* icon = new QLabel(m_empty);
    icon->setObjectName(QStringLiteral("askEmptyIcon"));
    icon->setFixedSize(24, 24);
    auto* headline = new QLabel(
        askText("meeting_companion.ask_empty", "Ask anything about this meeting. Answers use only what was said here."),
        m_empty);
    headline->setObjectName(QStringLiteral("askEmptyHeadline"));
    headline->setWordWrap(true);
    headline->setFont(askFont(14, QFont::DemiBold));
    scaffold->addWidget(icon);
    scaffold->addWidget(headline);
    empty->addLayout(scaffold);
    empty->addWidget(suggestionRow(m_empty));
    empty->addStretch(1);
    m_stack->addWidget(m_empty);

    auto* threadPage = new QWidget(m_stack);
    auto* threadColumn = new QVBoxLayout(threadPage);
    threadColumn->setContentsMargins(0, 0, 0, 0);
    threadColumn->setSpacing(0);
    m_threadModel = new CompanionAskThreadModel(model, this);
    m_delegate = new CompanionAskTurnDelegate(this);
    m_thread = new QListView(threadPage);
    m_thread->setObjectName(QStringLiteral("askThread"));
    m_thread->setModel(m_threadModel);
    m_thread->setItemDelegate(m_delegate);
    m_thread->setFrameShape(QFrame::NoFrame);
    m_thread->setSelectionMode(QAbstractItemView::NoSelection);
    m_thread->setFocusPolicy(Qt::NoFocus);
    m_thread->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_thread->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_thread->setResizeMode(QListView::Adjust);
    m_thread->setUniformItemSizes(false);
    m_thread->setMouseTracking(true);
    m_thread->viewport()->setAutoFillBackground(false);
    m_thread->setAutoFillBackground(false);
    threadColumn->addWidget(m_thread, 1);
    m_dots = new AskThinkingDots(threadPage);
    threadColumn->addWidget(m_dots);
    m_threadSuggestions = suggestionRow(threadPage);
    threadColumn->addWidget(m_threadSuggestions);
    // The thread is as tall as its turns, so the dots or the pills follow the last one until it fills the pane.
    threadColumn->addStretch(0);
    m_stack->addWidget(threadPage);
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_threadModel, signal, this, &CompanionAskPane::fitThread);
    connect(m_threadModel, &QAbstractItemModel::dataChanged, this, &CompanionAskPane::fitThread);
    connect(m_threadModel, &QAbstractItemModel::modelReset, this, &CompanionAskPane::fitThread);

    connect(m_delegate, &CompanionAskTurnDelegate::citationPressed, this, &CompanionAskPane::jumpTranscriptRequested);
    connect(m_delegate, &CompanionAskTurnDelegate::copyPressed, this, &CompanionAskPane::copyAnswer);
    connect(&m_model, &MeetingCompanionModel::askTurnsChanged, this, &CompanionAskPane::refresh);
    connect(&m_model, &MeetingCompanionModel::isAskingChanged, this, [this](bool asking) {
        refresh();
        if (asking)
            static_cast<AskThinkingDots*>(m_dots)->restart();
    });
    restyle();
    refresh();
}

void CompanionAskPane::setDark(bool dark)
{
    m_dark = dark;
    m_delegate->setDark(dark);
    restyle();
}

void CompanionAskPane::setReduceMotion(bool reduce)
{
    m_reduceMotion = reduce;
    static_cast<AskThinkingDots*>(m_dots)->setAnimate(!reduce);
}

bool CompanionAskPane::showsEmptyState() const
{
    return m_stack->currentWidget() == m_empty;
}

bool CompanionAskPane::showsThinkingDots() const
{
    return !showsEmptyState() && !m_dots->isHidden();
}

void CompanionAskPane::fitThread()
{
    // A thread not yet on screen has no width of its own: it will take the pane's.
    const int width = m_thread->isVisible() ? m_thread->viewport()->width() : m_stack->width();
    int height = 0;
    for (int row = 0; row < m_threadModel->rowCount(); ++row)
        height += m_delegate->layout(m_threadModel->index(row, 0), width).height;
    m_thread->setMaximumHeight(std::max(1, height + 2 * m_thread->frameWidth()));
}

void CompanionAskPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitThread();
}

void CompanionAskPane::refresh()
{
    const bool empty = m_model.askTurns().isEmpty() && !m_model.isAsking();
    m_stack->setCurrentWidget(empty ? m_empty : m_stack->widget(1));
    m_dots->setVisible(m_model.isAsking());
    m_threadSuggestions->setVisible(!m_model.isAsking());
    fitThread();
}

void CompanionAskPane::restyle()
{
    const CompanionPalette& pal = CompanionPalette::forScheme(m_dark);
    for (QWidget* row : std::as_const(m_suggestionRows))
        for (QPushButton* pill : row->findChildren<QPushButton*>())
            pill->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid "
                                               "%2; border-radius: 11px; padding: 4px 10px; }")
                                    .arg(CompanionColors::css(pal.soft), CompanionColors::css(pal.hair)));
    auto* headline = m_empty->findChild<QLabel*>(QStringLiteral("askEmptyHeadline"));
    headline->setStyleSheet(QStringLiteral("color: %1;").arg(CompanionColors::css(pal.ink)));
    auto* icon = m_empty->findChild<QLabel*>(QStringLiteral("askEmptyIcon"));
    QPixmap sparkles(icon->size() * icon->devicePixelRatioF());
    sparkles.setDevicePixelRatio(icon->devicePixelRatioF());
    sparkles.fill(Qt::transparent);
    {
        QPainter p(&sparkles);
        p.setRenderHint(QPainter::Antialiasing);
        BarPaint::symbol(p, QStringLiteral("sparkles"), QRectF(QPointF(0, 0), QSizeF(icon->size())), CompanionColors::color(pal.soft));
    }
    icon->setPixmap(sparkles);
    static_cast<AskThinkingDots*>(m_dots)->color = CompanionColors::color(pal.faint);
    m_thread->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_thread->viewport()->update();
    update();
}

void CompanionAskPane::copyAnswer(const QModelIndex& index)
{
    const QUuid id = index.data(CompanionAskThreadModel::turnIDRole).toUuid();
    Pasteboard& pasteboard = Pasteboard::general();
    pasteboard.clearContents();
    pasteboard.setString(index.data(CompanionAskThreadModel::outcomeTextRole).toString());
    m_copied = id;
    m_delegate->setCopiedTurn(id);
    m_thread->viewport()->update();
    // Only the latest copy shows; a second press on the same answer does not lengthen it.
    QTimer::singleShot(1500, this, [this, id] {
        if (m_copied != id)
            return;
        m_copied = QUuid();
        m_delegate->setCopiedTurn({});
        m_thread->viewport()->update();
    });
}

} // namespace tollvane
