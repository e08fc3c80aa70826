#include "meetings/companion/views/CompanionTranscriptRows.h"

#include "dictation/bar/views/BarPaint.h"
#include "meetings/capture/CommitWavePlan.h"
#include "meetings/capture/WordDiff.h"
#include "meetings/attribution/TranscriptTurns.h"
#include "meetings/companion/CompanionPalette.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>
#include <cmath>

namespace tollvane {

namespace {

QColor paletteColor(const QString& text)
{
    const CompanionPalette::Rgba c = CompanionPalette::color(text);
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

QColor rgb(quint32 v)
{
    return QColor((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

constexpr int rowsGap = 5; // between bubbles of a block
constexpr int blockGap = 12; // before an eyebrow or a stamp
constexpr int padH = 11, padV = 7;

QFont bodyFont()
{
    return BarPaint::font(13.5, QFont::Normal);
}

} // namespace

CompanionRowStyle CompanionRowStyle::forScheme(bool dark)
{
    const CompanionPalette& p = CompanionPalette::forScheme(dark);
    CompanionRowStyle s;
    s.canvas = paletteColor(p.canvas);
    s.ink = paletteColor(p.ink);
    s.soft = paletteColor(p.soft);
    s.faint = paletteColor(p.faint);
    s.plate = paletteColor(p.plate);
    s.plateMe = paletteColor(p.plateMe);
    return s;
}

CompanionTranscriptRowsModel::CompanionTranscriptRowsModel(Clock clock, QObject* parent)
    : QAbstractListModel(parent)
    , m_clock(std::move(clock))
{
    m_elapsed.start();
}

qint64 CompanionTranscriptRowsModel::now() const
{
    return m_clock ? m_clock() : m_elapsed.elapsed();
}

void CompanionTranscriptRowsModel::setContent(const QStringList& lines, const QList<int>& givenIDs,
    const std::optional<QString>& tailPreview, const QList<std::optional<double>>& starts)
{
    QList<int> ids = givenIDs;
    if (ids.size() != lines.size()) {
        ids.clear();
        for (int i = 0; i < lines.size(); ++i)
            ids.append(i);
    }
    const QList<std::optional<double>> lineStarts
        = starts.size() == lines.size() ? starts : QList<std::optional<double>>(lines.size());
    // The first line that differs from the last plan.
    qsizetype changed = std::min(lines.size(), m_lines.size());
    for (qsizetype i = 0; i < changed; ++i)
        if (m_lines.at(i) != lines.at(i) || m_ids.at(i) != ids.at(i) || m_starts.at(i) != lineStarts.at(i)) {
            changed = i;
            break;
        }
    const qsizetype previous = m_lines.size();
    m_lines = lines;
    m_ids = ids;
    m_starts = lineStarts;
    apply(previous, changed, tailPreview);
}

void CompanionTranscriptRowsModel::replaceFrom(qsizetype from, const QStringList& lines, const QList<int>& ids,
    const std::optional<QString>& tailPreview, const QList<std::optional<double>>& starts)
{
    from = std::clamp<qsizetype>(from, 0, m_lines.size());
    if (ids.size() != lines.size() || starts.size() != lines.size() || m_ids.size() != m_lines.size()) {
        setContent(m_lines.mid(0, from) + lines, m_ids.mid(0, from) + ids, tailPreview, m_starts.mid(0, from) + starts);
        return;
    }
    // Lines the caller hands again as they were count as kept.
    qsizetype changed = from;
    while (changed < m_lines.size() && changed - from < lines.size() && m_lines.at(changed) == lines.at(changed - from)
        && m_ids.at(changed) == ids.at(changed - from) && m_starts.at(changed) == starts.at(changed - from))
        ++changed;
    const qsizetype previous = m_lines.size();
    m_lines.resize(from);
    m_lines.append(lines);
    m_ids.resize(from);
    m_ids.append(ids);
    m_starts.resize(from);
    m_starts.append(starts);
    apply(previous, changed, tailPreview);
}

void CompanionTranscriptRowsModel::apply(qsizetype previousCount, qsizetype changed, const std::optional<QString>& tailPreview)
{
    using Item = CompanionTranscriptRowsPlan::Item;
    // The rows before `kept` are the planned rows unchanged; `next` replaces the rest.
    qsizetype kept = 0;
    const QList<Item> next = plan(previousCount, changed, tailPreview, kept);
    QSet<QString> liveIDs;
    for (const Item& item : next)
        if (item.kind == Item::Kind::live) {
            liveIDs.insert(item.id);
            syncLive(item);
        }
    for (auto it = m_live.begin(); it != m_live.end();)
        it = liveIDs.contains(it.key()) ? std::next(it) : m_live.erase(it);

    // Rows keep their place while their ids stay: the common run is updated in place, the rest replaced.
    qsizetype same = kept;
    while (same < m_items.size() && same - kept < next.size() && m_items.at(same).id == next.at(same - kept).id)
        ++same;
    m_measures.resize(m_items.size());
    for (qsizetype i = kept; i < same; ++i)
        if (next.at(i - kept).kind == Item::Kind::live || m_items.at(i) != next.at(i - kept)) {
            m_items[i] = next.at(i - kept);
            m_measures[i] = {};
            emit dataChanged(index(int(i)), index(int(i)));
        }
    if (m_items.size() > same) {
        beginRemoveRows({}, int(same), int(m_items.size()) - 1);
        m_items.resize(same);
        m_measures.resize(same);
        endRemoveRows();
    }
    if (kept + next.size() > same) {
        beginInsertRows({}, int(same), int(kept + next.size()) - 1);
        m_items.append(next.mid(same - kept));
        m_measures.resize(m_items.size());
        endInsertRows();
    }
}

namespace {

std::optional<QStringView> chipOf(const QString& line)
{
    if (const auto split = TranscriptLabel::split(line))
        return split->first;
    return std::nullopt;
}

// The first line of each run: a line opens one when its label differs from the line before (as the row parse
// groups them).
QList<int> runLines(const QStringList& lines, int from)
{
    QList<int> out;
    for (int i = from; i < lines.size(); ++i)
        if (i == from || chipOf(lines.at(i)) != chipOf(lines.at(i - 1)))
            out.append(i);
    return out;
}

} // namespace

QList<CompanionTranscriptRowsPlan::Item> CompanionTranscriptRowsModel::plan(
    qsizetype previousCount, qsizetype changed, const std::optional<QString>& tailPreview, qsizetype& kept)
{
    using Item = CompanionTranscriptRowsPlan::Item;
    const QStringList& lines = m_lines;
    const QList<int>& ids = m_ids;
    const QList<std::optional<double>>& lineStarts = m_starts;
    // The last line planned counts as changed (the preview was cut from it). Runs that end before the run holding
    // the line before the first change are final: their rows are kept.
    if (previousCount > 0)
        changed = std::min(changed, previousCount - 1);
    int run = -1; // the planned run from which this plan starts
    if (m_incremental && changed > 0 && m_marks.size() == m_runLines.size())
        for (int r = int(m_runLines.size()) - 1; r >= 1; --r)
            if (m_runLines.at(r) <= changed - 1) {
                run = r;
                break;
            }
    // A line that opened a run of its own and still does leaves the run before it as it was.
    if (run >= 0 && run + 1 < m_runLines.size() && m_runLines.at(run + 1) == changed && changed < lines.size()
        && chipOf(lines.at(changed)) != chipOf(lines.at(changed - 1)))
        ++run;
    const int from = run < 0 ? 0 : m_runLines.at(run);
    const QStringList slice = lines.mid(from);
    const QList<int> sliceIDs = ids.mid(from);
    const CompanionTranscriptRowParse::RenderModel render
        = CompanionTranscriptRowParse::renderModel(slice, sliceIDs, tailPreview);
    const bool blank = CompanionTranscriptRowsPlan::isBlank(tailPreview);
    QList<CompanionTranscriptRowsPlan::RunMark> marks;
    QList<Item> tail = CompanionTranscriptRowsPlan::items(render, blank, sliceIDs, lineStarts.mid(from), m_stepped,
        &m_sentences, run < 0 ? std::nullopt : m_marks.at(run).stampBefore, &marks);
    m_stepped = CompanionTranscriptRowsPlan::remember(m_stepped, render, blank);
    kept = run < 0 ? 0 : m_marks.at(run).itemStart;
    const int offset = int(kept);
    QList<int> sliceRuns = runLines(lines, from);
    if (run >= 0) {
        m_runLines.resize(run);
        m_marks.resize(run);
    } else {
        m_runLines.clear();
        m_marks.clear();
    }
    if (sliceRuns.size() == marks.size()) {
        m_runLines += sliceRuns;
        for (CompanionTranscriptRowsPlan::RunMark mark : marks) {
            mark.itemStart += offset;
            m_marks.append(mark);
        }
    } else {
        // A run the parse dropped (a line left empty once its preview went): plan everything next time.
        m_runLines.clear();
        m_marks.clear();
    }
    if (m_sentences.byParagraph.size() > 2 * lines.size() + 4096)
        m_sentences.byParagraph.clear();
    return tail;
}

void CompanionTranscriptRowsModel::syncLive(const CompanionTranscriptRowsPlan::Item& item)
{
    auto it = m_live.find(item.id);
    if (it == m_live.end()) {
        // First shown: drawn at once, no wave.
        LiveState state;
        state.displayed = {item.committed, item.provisional};
        state.paragraphID = item.paragraphID;
        m_live.insert(item.id, state);
        return;
    }
    LiveState& state = it.value();
    if (state.paragraphID != item.paragraphID) {
        state.displayed = {item.committed, item.provisional};
        state.paragraphID = item.paragraphID;
        return;
    }
    if (state.displayed == CompanionTailStabilizer::Model {item.committed, item.provisional})
        return;
    const CompanionTailStabilizer::Model next
        = CompanionTailStabilizer::next(state.displayed, item.committed, item.provisional);
    if (!m_reduceMotion) {
        const CommitWavePlan::Transition t = CommitWavePlan::tailTransition(
            state.displayed.provisional, state.displayed.committed, next.provisional, next.committed);
        if (!t.promoted.isEmpty()) {
            state.wave = {true, int(WordDiff::tokenize(state.displayed.committed).size()), int(t.promoted.size())};
            state.waveStartMs = now();
            emit waveStarted();
        }
    }
    state.displayed = next;
}

const CompanionTranscriptRowsModel::LiveState* CompanionTranscriptRowsModel::liveState(const QString& id) const
{
    const auto it = m_live.constFind(id);
    return it == m_live.cend() ? nullptr : &it.value();
}

double CompanionTranscriptRowsModel::waveElapsed(const LiveState& state) const
{
    return state.wave.running ? double(now() - state.waveStartMs) / 1000.0 : 0;
}

bool CompanionTranscriptRowsModel::waveRunning() const
{
    for (const LiveState& s : m_live)
        if (s.wave.running)
            return true;
    return false;
}

bool CompanionTranscriptRowsModel::settleWaves()
{
    bool running = false;
    for (auto it = m_live.begin(); it != m_live.end(); ++it) {
        LiveState& s = it.value();
        if (!s.wave.running)
            continue;
        if (waveElapsed(s) >= CompanionTailWave::length(s.wave.promotingCount)) {
            s.wave = {};
            for (qsizetype i = 0; i < m_items.size(); ++i)
                if (m_items.at(i).id == it.key())
                    emit dataChanged(index(int(i)), index(int(i)));
        } else {
            running = true;
        }
    }
    return running;
}

int CompanionTranscriptRowsModel::rowOfRun(int runID) const
{
    const QString key = QString::number(runID);
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const auto& item = m_items.at(i);
        if (item.id == QStringLiteral("s:") + key || item.id == QStringLiteral("e:") + key)
            return int(i);
        if (item.kind != CompanionTranscriptRowsPlan::Item::Kind::stamp && item.paragraphID == runID)
            return int(i);
    }
    return -1;
}

std::optional<QSize> CompanionTranscriptRowsModel::measured(int row, int width) const
{
    if (row < 0 || row >= m_measures.size() || m_measures.at(row).width != width)
        return std::nullopt;
    return m_measures.at(row).size;
}

void CompanionTranscriptRowsModel::setMeasured(int row, int width, QSize size) const
{
    if (row >= 0 && row < m_measures.size())
        m_measures[row] = {width, size};
}

int CompanionTranscriptRowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant CompanionTranscriptRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const auto& item = m_items.at(index.row());
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        if (item.kind == CompanionTranscriptRowsPlan::Item::Kind::stamp && role == Qt::AccessibleTextRole)
            return QStringLiteral("At ") + item.text;
        if (item.kind == CompanionTranscriptRowsPlan::Item::Kind::live) {
            const LiveState* s = liveState(item.id);
            const auto& shown = s ? s->displayed : CompanionTailStabilizer::Model {item.committed, item.provisional};
            const QStringList provisional = WordDiff::tokenize(shown.provisional);
            const QString words = (WordDiff::tokenize(shown.committed) + provisional).join(QLatin1Char(' '));
            // Read aloud, words still provisional end with the preview marker, as copies of live text do.
            return role == Qt::AccessibleTextRole && !provisional.isEmpty() ? words + QStringLiteral(" …") : words;
        }
        return item.text;
    }
    if (role == Qt::UserRole)
        return item.id;
    return {};
}

namespace {

class RowsDelegate final : public QStyledItemDelegate {
public:
    RowsDelegate(CompanionTranscriptRowsModel* model, CompanionTranscriptRowsView* view)
        : QStyledItemDelegate(view)
        , m_model(model)
        , m_view(view)
    {
    }

    struct Words {
        QString text;
        QList<QTextLayout::FormatRange> colors;
    };

    Words liveWords(const CompanionTranscriptRowsPlan::Item& item) const
    {
        const CompanionTranscriptRowsModel::LiveState* state = m_model->liveState(item.id);
        const CompanionTailStabilizer::Model shown
            = state ? state->displayed : CompanionTailStabilizer::Model {item.committed, item.provisional};
        const QStringList committed = WordDiff::tokenize(shown.committed);
        const QStringList provisional = WordDiff::tokenize(shown.provisional);
        const bool dark = m_view->dark();
        const double elapsed = state ? m_model->waveElapsed(*state) : 0;
        Words out;
        const auto add = [&](const QString& word, const QColor& color) {
            if (!out.text.isEmpty())
                out.text += QLatin1Char(' ');
            QTextLayout::FormatRange r;
            r.start = int(out.text.size());
            r.length = int(word.size());
            r.format.setForeground(color);
            out.text += word;
            out.colors.append(r);
        };
        for (qsizetype i = 0; i < committed.size(); ++i) {
            const std::optional<quint32> c
                = state ? state->wave.committedColor(int(i), elapsed, dark, m_model->reduceMotion()) : std::nullopt;
            add(committed.at(i), c ? rgb(*c) : m_view->rowStyle().ink);
        }
        const QColor grey = rgb(dark ? CompanionTailWave::provisionalDark : CompanionTailWave::provisionalLight);
        for (const QString& w : provisional)
            add(w, grey);
        return out;
    }

    static double layoutText(QTextLayout& layout, const QString& text, double width)
    {
        layout.setText(text);
        layout.setFont(bodyFont());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        double y = 0, widest = 0;
        const double leading = 19.2 - QFontMetricsF(bodyFont()).height();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height() + std::max(0.0, leading);
            widest = std::max(widest, line.naturalTextWidth());
        }
        layout.endLayout();
        return widest;
    }

    double bubbleWidth() const { return std::max(60.0, m_view->viewport()->width() * m_view->rowStyle().bubbleMaxWidthFraction); }

    // Measured once per row and width (the model forgets a row's measure when it changes): a relayout asks
    // every row, and only the grown ones changed.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        const int width = m_view->viewport()->width();
        if (const std::optional<QSize> known = m_model->measured(index.row(), width))
            return *known;
        const QSize size = measure(index, width);
        m_model->setMeasured(index.row(), width, size);
        return size;
    }

    QSize measure(const QModelIndex& index, int width) const
    {
        using Kind = CompanionTranscriptRowsPlan::Item::Kind;
        const auto& item = m_model->items().at(index.row());
        const bool leadsBlock = index.row() > 0;
        switch (item.kind) {
        case Kind::stamp:
            return {width, (leadsBlock ? blockGap : 0) + 4 + 12 + 2};
        case Kind::eyebrow: {
            const bool afterStamp = index.row() > 0
                && m_model->items().at(index.row() - 1).kind == Kind::stamp;
            return {width, (leadsBlock && !afterStamp ? blockGap : 0) + 13 + rowsGap};
        }
        case Kind::bubble:
        case Kind::live: {
            QTextLayout layout;
            const QString text = item.kind == Kind::live ? liveWords(item).text : item.text;
            const double inner = bubbleWidth() - 2 * padH;
            layoutText(layout, text.isEmpty() ? QStringLiteral(" ") : text, inner - (isFragment(item) ? 22 : 0));
            const double h = layout.boundingRect().height();
            return {width, int(std::ceil(h)) + 2 * padV + rowsGap};
        }
        }
        return {width, 0};
    }

    static bool isFragment(const CompanionTranscriptRowsPlan::Item& item)
    {
        return item.kind == CompanionTranscriptRowsPlan::Item::Kind::live
            && item.rowKind == LiveTailSplit::Row::Kind::fragment;
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        using Kind = CompanionTranscriptRowsPlan::Item::Kind;
        const auto& item = m_model->items().at(index.row());
        const CompanionRowStyle& style = m_view->rowStyle();
        const QRect r = option.rect;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        switch (item.kind) {
        case Kind::stamp: {
            QFont f = BarPaint::font(10.5, QFont::Medium, true);
            p->setFont(f);
            p->setPen(style.faint);
            p->drawText(QRect(r.left(), r.bottom() - 2 - 12, r.width(), 12), Qt::AlignCenter, item.text);
            break;
        }
        case Kind::eyebrow: {
            p->setFont(BarPaint::font(11, QFont::DemiBold));
            p->setPen(style.faint);
            p->drawText(QRect(r.left(), r.bottom() - rowsGap - 13, r.width(), 13),
                (item.isMe ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, item.text);
            break;
        }
        case Kind::bubble:
        case Kind::live: {
            const Words words = item.kind == Kind::live ? liveWords(item) : Words {item.text, {}};
            QTextLayout layout;
            const double fragment = isFragment(item) ? 22 : 0;
            const double textWidth = std::max(
                1.0, layoutText(layout, words.text.isEmpty() ? QStringLiteral(" ") : words.text, bubbleWidth() - 2 * padH - fragment));
            const double h = r.height() - rowsGap;
            const double w = textWidth + fragment + 2 * padH;
            const double x = item.isMe ? r.right() + 1 - w : r.left();
            const QRectF bubble(x, r.top(), w, h);
            const double big = style.bubbleRadius, small = style.bubbleInnerRadius;
            // The tight corner sits at the bottom on the speaker's side.
            const double br = item.isMe ? small : big, bl = item.isMe ? big : small;
            QPainterPath path;
            path.moveTo(bubble.left() + big, bubble.top());
            path.lineTo(bubble.right() - big, bubble.top());
            path.quadTo(bubble.topRight(), QPointF(bubble.right(), bubble.top() + big));
            path.lineTo(bubble.right(), bubble.bottom() - br);
            path.quadTo(bubble.bottomRight(), QPointF(bubble.right() - br, bubble.bottom()));
            path.lineTo(bubble.left() + bl, bubble.bottom());
            path.quadTo(bubble.bottomLeft(), QPointF(bubble.left(), bubble.bottom() - bl));
            path.lineTo(bubble.left(), bubble.top() + big);
            path.quadTo(bubble.topLeft(), QPointF(bubble.left() + big, bubble.top()));
            p->fillPath(path, item.isMe ? style.plateMe : style.plate);
            p->setPen(style.ink);
            layout.draw(p, QPointF(x + padH, r.top() + padV), words.colors);
            if (fragment > 0) {
                // The typing dots after the last word, on its baseline; they stand still (no wave of their own).
                const int lines = layout.lineCount();
                const QTextLine last = layout.lineAt(lines - 1);
                const double baseline = r.top() + padV + last.position().y() + last.ascent();
                double dx = x + padH + last.naturalTextWidth() + 4;
                p->setPen(Qt::NoPen);
                QColor dot = style.faint;
                dot.setAlphaF(0.6f);
                p->setBrush(dot);
                for (int i = 0; i < 3; ++i, dx += 7)
                    p->drawEllipse(QRectF(dx, baseline - 4, 4, 4));
            }
            break;
        }
        }
        p->restore();
    }

private:
    CompanionTranscriptRowsModel* m_model;
    CompanionTranscriptRowsView* m_view;
};

} // namespace

CompanionTranscriptRowsView::CompanionTranscriptRowsView(CompanionTranscriptRowsModel* model, QWidget* parent)
    : QListView(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("companionTranscriptRows"));
    setModel(model);
    setItemDelegate(new RowsDelegate(model, this));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    setMouseTracking(false);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    m_style = CompanionRowStyle::forScheme(false);
    // A frame clock that runs only while a wave runs.
    m_frames = new QTimer(this);
    m_frames->setInterval(16);
    connect(m_frames, &QTimer::timeout, this, [this] {
        const bool running = m_model->settleWaves();
        viewport()->update();
        if (!running)
            m_frames->stop();
    });
    // A row that grew is measured anew.
    connect(model, &QAbstractItemModel::dataChanged, this, [this] { scheduleDelayedItemsLayout(); });
    connect(model, &CompanionTranscriptRowsModel::waveStarted, this, [this] {
        if (!m_frames->isActive())
            m_frames->start();
    });
}

void CompanionTranscriptRowsView::setFollowing(bool following)
{
    const bool arming = following && !m_following;
    m_following = following;
    if (!following)
        return;
    m_jumpRow = -1;
    // Already following, the layout the new rows scheduled ends at the bottom by itself: laying out every row now
    // as well would cost a whole pass over a long meeting on each refresh.
    if (arming)
        scrollToBottom();
    else
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void CompanionTranscriptRowsView::jumpToRow(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    m_following = false;
    m_jumpRow = row;
    if (isVisible()) {
        executeDelayedItemsLayout();
        scrollTo(m_model->index(row), QAbstractItemView::PositionAtTop);
        m_jumpRow = -1;
    }
}

void CompanionTranscriptRowsView::showEvent(QShowEvent* event)
{
    QListView::showEvent(event);
    // Shown again at the size it had, the list would not lay out, and a jump made behind another tab would wait.
    if (m_jumpRow >= 0)
        scheduleDelayedItemsLayout();
}

void CompanionTranscriptRowsView::updateGeometries()
{
    QListView::updateGeometries();
    if (m_following)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    else if (m_jumpRow >= 0 && isVisible()) {
        // A hidden list has no real size: the jump waits for the first layout once it shows.
        if (m_jumpRow < m_model->rowCount())
            scrollTo(m_model->index(m_jumpRow), QAbstractItemView::PositionAtTop);
        m_jumpRow = -1;
    }
}

bool CompanionTranscriptRowsView::frameClockRunning() const
{
    return m_frames->isActive();
}

void CompanionTranscriptRowsView::setRowStyle(const CompanionRowStyle& style, bool dark)
{
    m_style = style;
    m_dark = dark;
    viewport()->update();
}

void CompanionTranscriptRowsView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    // Bubble widths follow the width: every row measures anew.
    scheduleDelayedItemsLayout();
}

void CompanionTranscriptRowsView::paintEvent(QPaintEvent* event)
{
    QListView::paintEvent(event);
    // The top fade: the rows fade out towards the top edge over the fade height.
    QPainter p(viewport());
    const double h = viewport()->height();
    const double fade = std::min(m_style.fadeHeight, h);
    QLinearGradient g(0, 0, 0, fade);
    QColor solid = m_style.canvas;
    QColor clear = m_style.canvas;
    clear.setAlphaF(0);
    g.setColorAt(0, solid);
    g.setColorAt(1, clear);
    p.fillRect(QRectF(0, 0, viewport()->width(), fade), g);
}

} // namespace tollvane
