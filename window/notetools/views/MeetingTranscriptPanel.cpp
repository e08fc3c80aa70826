#include "window/notetools/views/MeetingTranscriptPanel.h"

#include "design/Brand.h"
#include "design/Pal.h"
#include "meetings/attribution/TranscriptText.h"
#include "meetings/attribution/TranscriptTurns.h"
#include "meetings/companion/TextFold.h"
#include "platform/pasteboard/Pasteboard.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace tollvane {

QList<MeetingTranscriptSplit::Turn> MeetingTranscriptPanelPlan::turns(const QString& transcript)
{
    QList<MeetingTranscriptSplit::Turn> out;
    std::optional<QString> speaker;
    QStringList current;
    const auto flush = [&] {
        if (!current.isEmpty())
            out.append({speaker, current.join(QLatin1Char(' '))});
    };
    const auto open = [&](const QString& who, QStringView rest) {
        flush();
        speaker = who;
        current = QStringList {rest.toString()};
    };
    for (QStringView line : QStringView(transcript).tokenize(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (TranscriptText::trimmedSpacesAndTabs(line).isEmpty()) {
            flush();
            current.clear();
            speaker.reset();
        } else if (line.startsWith(u"Me: ")) {
            open(QStringLiteral("Me"), line.mid(4));
        } else if (line.startsWith(u"Them: ")) {
            open(QStringLiteral("Them"), line.mid(6));
        } else if (const auto numbered = TranscriptTurns::recognizedSpeakerIndexPrefix(line)) {
            // A numbered remote speaker is a turn of its own, never the words of the turn before.
            open(QStringLiteral("Speaker %1").arg(numbered->first), numbered->second);
        } else {
            if (current.isEmpty())
                speaker.reset();
            current.append(line.toString());
        }
    }
    flush();
    return out;
}

QString MeetingTranscriptPanelPlan::subtitle(const QList<MeetingTranscriptSplit::Turn>& turns, const QString& transcript)
{
    int words = 0;
    bool inWord = false;
    for (const QChar c : transcript) {
        const bool cut = c == u' ' || c == u'\n';
        if (!cut && !inWord)
            ++words;
        inWord = !cut;
    }
    return QStringLiteral("%1 turns, %2 words").arg(turns.size()).arg(words);
}

QString MeetingTranscriptPanelPlan::matchCountLabel(std::optional<int> current, int count)
{
    return QStringLiteral("%1 of %2").arg(current.value_or(0) + 1).arg(count);
}

std::optional<int> MeetingTranscriptPanelPlan::step(std::optional<int> current, int count, int by)
{
    if (count <= 0)
        return std::nullopt;
    return ((current.value_or(0) + by) % count + count) % count;
}

int MeetingTranscriptPanelPlan::resized(int width, double translation)
{
    const double next = width - translation;
    if (std::isnan(next) || next <= minWidth)
        return minWidth;
    return next > maxWidth ? maxWidth : int(std::lround(next));
}

// One row per turn; the highlights of the panel's query and of the page's find ride along as ranges.
class MeetingTranscriptTurnModel final : public QAbstractListModel {
public:
    enum Role { speakerRole = Qt::UserRole + 1 };
    using QAbstractListModel::QAbstractListModel;
    QList<MeetingTranscriptSplit::Turn> turns;
    QList<QList<QPair<qsizetype, qsizetype>>> ranges;
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(turns.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= turns.size())
            return {};
        const auto& turn = turns.at(index.row());
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return turn.speaker ? *turn.speaker + QStringLiteral(": ") + turn.text : turn.text;
        if (role == speakerRole)
            return turn.speaker ? QVariant(*turn.speaker) : QVariant();
        return {};
    }
    void reset(QList<MeetingTranscriptSplit::Turn> next)
    {
        beginResetModel();
        turns = std::move(next);
        ranges = QList<QList<QPair<qsizetype, qsizetype>>>(turns.size());
        endResetModel();
    }
    void setRanges(QList<QList<QPair<qsizetype, qsizetype>>> next)
    {
        ranges = std::move(next);
        if (!turns.isEmpty())
            emit dataChanged(index(0), index(int(turns.size()) - 1));
    }
};

namespace {

constexpr int rowGap = 14;

class TurnDelegate final : public QStyledItemDelegate {
public:
    explicit TurnDelegate(QObject* parent)
        : QStyledItemDelegate(parent)
    {
    }
    ColorScheme scheme = ColorScheme::light;

    static QFont labelFont()
    {
        QFont f;
        f.setPixelSize(11);
        f.setBold(true);
        return f;
    }
    static QFont textFont()
    {
        QFont f;
        f.setPixelSize(13);
        return f;
    }
    QTextLayout* layout(const QString& text, double width, QTextLayout& l) const
    {
        l.setText(text);
        l.setFont(textFont());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        l.setTextOption(option);
        l.beginLayout();
        double y = 0;
        for (QTextLine line = l.createLine(); line.isValid(); line = l.createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        l.endLayout();
        return &l;
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The viewport's width: the option's is not always laid out yet when rows are measured.
        const auto* view = static_cast<const QListView*>(parent());
        const int width = std::max(40, view->viewport()->width());
        QTextLayout l;
        const auto& model = *static_cast<const MeetingTranscriptTurnModel*>(index.model());
        layout(model.turns.at(index.row()).text, width, l);
        double h = l.boundingRect().height();
        if (model.turns.at(index.row()).speaker)
            h += QFontMetrics(labelFont()).height() + 3;
        return {width, int(std::ceil(h)) + rowGap};
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto& model = *static_cast<const MeetingTranscriptTurnModel*>(index.model());
        const auto& turn = model.turns.at(index.row());
        const Pal pal(scheme);
        p->save();
        double y = option.rect.top();
        if (turn.speaker) {
            p->setFont(labelFont());
            p->setPen(*turn.speaker == u"Me" ? Brand::pond() : pal.soft);
            const QFontMetrics fm(labelFont());
            p->drawText(QPointF(option.rect.left(), y + fm.ascent()), turn.speaker->toUpper());
            y += fm.height() + 3;
        }
        QTextLayout l;
        layout(turn.text, static_cast<const QListView*>(parent())->viewport()->width(), l);
        QList<QTextLayout::FormatRange> marks;
        QColor yellow(Qt::yellow);
        yellow.setAlphaF(scheme == ColorScheme::dark ? 0.30f : 0.55f);
        for (const auto& [start, length] : model.ranges.value(index.row())) {
            QTextLayout::FormatRange r;
            r.start = int(start);
            r.length = int(length);
            r.format.setBackground(yellow);
            marks.append(r);
        }
        p->setPen(pal.ink);
        l.draw(p, QPointF(option.rect.left(), y), marks);
        p->restore();
    }
};

QToolButton* symbolButton(const QString& text, const QString& accessible, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setAccessibleName(accessible);
    b->setToolTip(accessible);
    return b;
}

} // namespace

MeetingTranscriptPanel::MeetingTranscriptPanel(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("meetingTranscriptPanel"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_strip = new QWidget(this);
    m_strip->setObjectName(QStringLiteral("transcriptResizeStrip"));
    m_strip->setFixedWidth(8);
    m_strip->setCursor(Qt::SizeHorCursor);
    m_strip->installEventFilter(this);
    row->addWidget(m_strip);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    row->addLayout(column, 1);

    auto* header = new QWidget(this);
    auto* hv = new QVBoxLayout(header);
    hv->setContentsMargins(14, 12, 14, 10);
    hv->setSpacing(10);
    auto* first = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = new QLabel(tr("Transcript"), header);
    QFont tf;
    tf.setPixelSize(13);
    tf.setWeight(QFont::DemiBold);
    m_title->setFont(tf);
    m_subtitle = new QLabel(header);
    m_subtitle->setObjectName(QStringLiteral("transcriptSubtitle"));
    QFont sf;
    sf.setPixelSize(11);
    m_subtitle->setFont(sf);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    first->addLayout(titles);
    first->addStretch(1);
    m_close = symbolButton(QStringLiteral("✕"), tr("Close transcript"), header);
    m_close->setObjectName(QStringLiteral("closeTranscript"));
    first->addWidget(m_close);
    hv->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(6);
    m_searchBox = new QWidget(header);
    m_searchBox->setObjectName(QStringLiteral("transcriptSearchBox"));
    auto* sb = new QHBoxLayout(m_searchBox);
    sb->setContentsMargins(9, 5, 9, 5);
    sb->setSpacing(6);
    m_glass = new QLabel(QStringLiteral("⌕"), m_searchBox);
    m_search = new QLineEdit(m_searchBox);
    m_search->setObjectName(QStringLiteral("transcriptFind"));
    m_search->setPlaceholderText(tr("Find in transcript"));
    m_search->setAccessibleName(tr("Find in transcript"));
    m_search->setFrame(false);
    m_count = new QLabel(m_searchBox);
    m_count->setObjectName(QStringLiteral("transcriptMatchCount"));
    m_count->setFont(sf);
    sb->addWidget(m_glass);
    sb->addWidget(m_search, 1);
    sb->addWidget(m_count);
    second->addWidget(m_searchBox, 1);
    m_prev = symbolButton(QStringLiteral("⌃"), tr("Previous match"), header);
    m_prev->setObjectName(QStringLiteral("transcriptPreviousMatch"));
    m_next = symbolButton(QStringLiteral("⌄"), tr("Next match"), header);
    m_next->setObjectName(QStringLiteral("transcriptNextMatch"));
    second->addWidget(m_prev);
    second->addWidget(m_next);
    m_copy = new QPushButton(tr("Copy"), header);
    m_copy->setObjectName(QStringLiteral("transcriptCopy"));
    m_copy->setAccessibleName(tr("Copy transcript"));
    m_copy->setCursor(Qt::PointingHandCursor);
    second->addWidget(m_copy);
    hv->addLayout(second);
    column->addWidget(header);

    auto* divider = new QWidget(this);
    divider->setObjectName(QStringLiteral("transcriptDivider"));
    divider->setFixedHeight(1);
    column->addWidget(divider);

    m_model = new MeetingTranscriptTurnModel(this);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("noteTranscript"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new TurnDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setUniformItemSizes(false);
    m_list->setWordWrap(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setAccessibleName(tr("Transcript"));
    column->addWidget(m_list, 1);

    auto* rawBox = new QWidget(this);
    auto* rv = new QVBoxLayout(rawBox);
    rv->setContentsMargins(14, 8, 14, 10);
    rv->setSpacing(6);
    m_rawToggle = new QToolButton(rawBox);
    m_rawToggle->setObjectName(QStringLiteral("transcriptShowRaw"));
    m_rawToggle->setText(tr("Show raw transcript"));
    m_rawToggle->setCheckable(true);
    m_rawToggle->setAutoRaise(true);
    m_rawToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_rawToggle->setArrowType(Qt::RightArrow);
    m_raw = new QLabel(rawBox);
    m_raw->setObjectName(QStringLiteral("transcriptRaw"));
    m_raw->setWordWrap(true);
    m_raw->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_raw->setVisible(false);
    rv->addWidget(m_rawToggle);
    rv->addWidget(m_raw);
    column->addWidget(rawBox);

    m_debounce = new QTimer(this);
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(debounceMs);
    connect(m_debounce, &QTimer::timeout, this, &MeetingTranscriptPanel::applySearch);
    connect(m_search, &QLineEdit::textChanged, this, &MeetingTranscriptPanel::scheduleSearch);
    connect(m_prev, &QToolButton::clicked, this, [this] { stepMatch(-1); });
    connect(m_next, &QToolButton::clicked, this, [this] { stepMatch(+1); });
    connect(m_copy, &QPushButton::clicked, this, &MeetingTranscriptPanel::copyTranscript);
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    connect(m_rawToggle, &QToolButton::toggled, this, [this](bool open) {
        m_raw->setVisible(open);
        m_rawToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    applyWidth();
    restyle();
    setInputs({});
}

void MeetingTranscriptPanel::setInputs(Inputs inputs)
{
    m_in = std::move(inputs);
    m_turns = MeetingTranscriptPanelPlan::turns(m_in.transcript);
    m_model->reset(m_turns);
    m_width = MeetingTranscriptPanelPlan::defaultWidth;
    applyWidth();
    m_debounce->stop();
    m_search->blockSignals(true);
    m_search->clear();
    m_search->blockSignals(false);
    m_pending.clear();
    m_rawToggle->setChecked(false);
    const bool hasRaw = m_in.rawTranscript && !m_in.rawTranscript->isEmpty();
    m_rawToggle->parentWidget()->setVisible(hasRaw);
    m_raw->setText(m_in.rawTranscript.value_or(QString()));
    m_subtitle->setText(subtitleText());
    applySearch();
}

QString MeetingTranscriptPanel::subtitleText() const
{
    return MeetingTranscriptPanelPlan::subtitle(m_turns, m_in.transcript);
}

QString MeetingTranscriptPanel::matchCountText() const
{
    return m_matches.isEmpty() ? QString() : MeetingTranscriptPanelPlan::matchCountLabel(m_current, int(m_matches.size()));
}

void MeetingTranscriptPanel::scheduleSearch(const QString& text)
{
    m_pending = text;
    m_debounce->start();
}

void MeetingTranscriptPanel::setExternalQuery(const QString& query)
{
    if (m_externalQuery == query.trimmed())
        return;
    m_externalQuery = query.trimmed();
    refreshHighlights(false);
}

void MeetingTranscriptPanel::applySearch()
{
    m_query = m_pending;
    m_matches = MeetingTranscriptSplit::matches(m_turns, m_query);
    m_current = m_matches.isEmpty() ? std::nullopt : std::optional<int>(0);
    refreshHighlights(true);
}

void MeetingTranscriptPanel::refreshHighlights(bool fresh)
{
    QList<QList<QPair<qsizetype, qsizetype>>> ranges(m_turns.size());
    for (const MeetingTranscriptSplit::Match& m : m_matches)
        ranges[m.turnIndex].append({m.start, m.length});
    m_externalCount = 0;
    if (!m_externalQuery.isEmpty()) {
        for (qsizetype i = 0; i < m_turns.size(); ++i)
            for (const TextFold::Range& r : TextFold(m_turns.at(i).text).find(m_externalQuery)) {
                ranges[i].append({r.start, r.length});
                ++m_externalCount;
            }
    }
    m_model->setRanges(std::move(ranges));
    const bool any = !m_matches.isEmpty();
    m_count->setVisible(any);
    m_prev->setVisible(any);
    m_next->setVisible(any);
    m_count->setText(matchCountText());
    const QString title = tr("Transcript");
    m_list->setAccessibleName(m_externalCount > 0
            ? QStringLiteral("%1, %2").arg(title, m_externalCount == 1 ? QStringLiteral("1 match")
                                                                        : QStringLiteral("%1 matches").arg(m_externalCount))
            : title);
    if (fresh && any)
        showCurrent();
    else if (!any && m_externalCount > 0) {
        for (qsizetype i = 0; i < m_turns.size(); ++i)
            if (!TextFold(m_turns.at(i).text).find(m_externalQuery).isEmpty()) {
                m_list->scrollTo(m_model->index(int(i)), QAbstractItemView::PositionAtCenter);
                break;
            }
    }
}

void MeetingTranscriptPanel::stepMatch(int by)
{
    if (m_matches.isEmpty())
        return;
    m_current = MeetingTranscriptPanelPlan::step(m_current, int(m_matches.size()), by);
    m_count->setText(matchCountText());
    showCurrent();
}

void MeetingTranscriptPanel::showCurrent()
{
    if (!m_current || *m_current >= m_matches.size())
        return;
    m_list->scrollTo(m_model->index(m_matches.at(*m_current).turnIndex), QAbstractItemView::PositionAtCenter);
}

void MeetingTranscriptPanel::copyTranscript()
{
    Pasteboard& board = Pasteboard::general();
    board.clearContents();
    board.setString(m_in.transcript);
}

void MeetingTranscriptPanel::applyWidth()
{
    // Its own width; the host lets it give way down to the narrowest when the note column beside it needs the room.
    setMaximumWidth(m_width);
    updateGeometry();
}

QSize MeetingTranscriptPanel::sizeHint() const
{
    return {m_width, QWidget::sizeHint().height()};
}

void MeetingTranscriptPanel::setScheme(ColorScheme scheme)
{
    m_scheme = scheme;
    restyle();
}

void MeetingTranscriptPanel::restyle()
{
    const Pal pal(m_scheme);
    static_cast<TurnDelegate*>(m_list->itemDelegate())->scheme = m_scheme;
    QColor keyline18 = pal.keyline;
    keyline18.setAlphaF(0.18f);
    QColor keyline16 = pal.keyline;
    keyline16.setAlphaF(0.16f);
    const QString rgba18 = keyline18.name(QColor::HexArgb);
    setStyleSheet(QStringLiteral(
        "#meetingTranscriptPanel { background: %1; }"
        "QLabel { color: %2; background: transparent; }"
        "#transcriptSubtitle, #transcriptMatchCount { color: %3; }"
        "#transcriptSearchBox { border: 1px solid %4; border-radius: 6px; }"
        "QLineEdit { background: transparent; color: %2; border: none; font-size: 12.5px; }"
        "QToolButton { color: %5; border: none; background: transparent; }"
        "#closeTranscript { color: %3; font-size: 12px; }"
        "QPushButton#transcriptCopy { color: %2; background: transparent; border: 1px solid %4; border-radius: 6px;"
        " padding: 5px 10px; font-size: 12px; }"
        "#transcriptDivider { background: %6; }"
        "QListView { background: transparent; color: %2; border: none; padding: 14px 4px 14px 14px; }"
        "#transcriptRaw { color: %5; font-size: 12px; }")
                      .arg(pal.chrome.name(), pal.ink.name(), pal.faint.name(), rgba18, pal.soft.name(),
                          keyline16.name(QColor::HexArgb)));
    m_glass->setStyleSheet(QStringLiteral("color: %1;").arg(pal.faint.name()));
    setAttribute(Qt::WA_StyledBackground, true);
    m_list->viewport()->update();
    update();
}

void MeetingTranscriptPanel::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter p(this);
    p.fillRect(rect(), Pal(m_scheme).chrome);
    QColor line = Pal(m_scheme).keyline;
    line.setAlphaF(0.14f);
    p.fillRect(QRect(0, 0, 1, height()), line);
}

bool MeetingTranscriptPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Cast only what is a mouse event: the strip sees paints, enters and leaves too.
    const QEvent::Type type = event->type();
    const bool button = type == QEvent::MouseButtonPress || type == QEvent::MouseMove
        || type == QEvent::MouseButtonRelease;
    if (watched == m_strip && button) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        switch (type) {
        case QEvent::MouseButtonPress:
            m_dragStartX = mouse->globalPosition().x();
            m_dragStartWidth = m_width;
            m_dragging = false;
            return true;
        case QEvent::MouseMove: {
            if (!(mouse->buttons() & Qt::LeftButton))
                break;
            const double translation = mouse->globalPosition().x() - m_dragStartX;
            if (!m_dragging && std::abs(translation) < 10)
                return true;
            m_dragging = true;
            m_width = MeetingTranscriptPanelPlan::resized(m_dragStartWidth, translation);
            applyWidth();
            return true;
        }
        case QEvent::MouseButtonRelease:
            m_dragging = false;
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tollvane
