#include "dictation/bar/views/BarView.h"
#include "design/Brand.h"
#include "design/Brutal.h"
#include "design/L10n.h"
#include "design/MacTextMapping.h"
#include "dictation/bar/BarMotion.h"
#include "dictation/bar/HUDDocking.h"
#include "dictation/bar/HUDPanelModel.h"
#include "dictation/bar/views/BarPaint.h"
#include "dictation/bar/views/PanelShapeMask.h"
#include "foundation/MainThread.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <vector>

namespace tollvane {

namespace {

constexpr qreal kPillShadow = 4;
// A message's line grows to this width before it wraps, onto at most this many lines.
constexpr double kWidestTitle = 380;
constexpr int kMostTitleLines = 8;
constexpr double kNarrowestWrap = 200;

QString shell(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Shell"), QString::fromUtf8(english));
}

QColor inkAt(double opacity)
{
    QColor c = Brand::ink();
    c.setAlphaF(opacity);
    return c;
}

// One element of the pill's row, placed left to right.
struct Piece {
    enum class Kind { dot, text, keycap, waveBars, workingDots, symbol, badge, startButton, ignoreButton, tuckAway };
    Kind kind = Kind::text;
    QSizeF size;
    QString text;
    QFont font;
    QColor color = Brand::ink();
    QStringList lines; // text: what is drawn, one entry a line
    QString symbol;
    double gap = 9; // space before this piece
    QRectF rect; // set by placement
    // text: what it was made from, so that it can be cut again narrower
    QString source;
    Qt::TextElideMode elide = Qt::ElideRight;
    int maxLines = 1;
};

// Breaks `text` into lines no wider than `width`, word by word; a word wider than a line is cut at its end, and
// past `maxLines` the last line is cut at its end.
QStringList wrapped(const QString& text, const QFontMetricsF& m, double width, int maxLines)
{
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList lines;
    QString line;
    int used = 0;
    for (; used < words.size(); ++used) {
        const QString next = line.isEmpty() ? words[used] : line + QLatin1Char(' ') + words[used];
        if (line.isEmpty() || m.horizontalAdvance(next) <= width) {
            line = next;
            continue;
        }
        lines << m.elidedText(line, Qt::ElideRight, width);
        if (lines.size() == maxLines - 1) {
            line = words.mid(used).join(QLatin1Char(' '));
            used = int(words.size());
            break;
        }
        line = words[used];
    }
    if (!line.isEmpty() || lines.isEmpty())
        lines << m.elidedText(line, Qt::ElideRight, width);
    return lines;
}

Piece textPiece(const QString& text, const QFont& font, const QColor& color, double maxWidth, Qt::TextElideMode elide,
    int maxLines, double gap)
{
    const QFontMetricsF m(font);
    Piece piece;
    piece.kind = Piece::Kind::text;
    piece.font = font;
    piece.color = color;
    piece.gap = gap;
    const QStringList lines = maxLines > 1 && m.horizontalAdvance(text) > maxWidth
        ? wrapped(text, m, maxWidth, maxLines)
        : QStringList {m.elidedText(text, elide, maxWidth)};
    double width = 0;
    for (const QString& line : lines)
        width = std::max(width, m.horizontalAdvance(line));
    piece.lines = lines;
    piece.text = lines.join(QLatin1Char(' '));
    piece.size = QSizeF(std::ceil(width), m.height() * lines.size());
    piece.source = text;
    piece.elide = elide;
    piece.maxLines = maxLines;
    return piece;
}

// The pill's width for its row: the pieces, their gaps and the padding at both ends.
double rowWidth(const std::vector<Piece>& pieces)
{
    double width = 7 + 15;
    for (size_t i = 0; i < pieces.size(); ++i)
        width += pieces[i].size.width() + (i ? pieces[i].gap : 0);
    return width;
}

// Cuts a text piece narrower by up to `by` points, to no less than `floor`.
void narrow(Piece& piece, double by, double floor)
{
    const double target = std::max(floor, piece.size.width() - by);
    if (target < piece.size.width())
        piece = textPiece(piece.source, piece.font, piece.color, target, piece.elide, piece.maxLines, piece.gap);
}

Piece sized(Piece::Kind kind, QSizeF size, double gap)
{
    Piece piece;
    piece.kind = kind;
    piece.size = size;
    piece.gap = gap;
    return piece;
}

// A button of the pill: its words, and the padding a filled one has around them (none for a plain one).
Piece buttonPiece(Piece::Kind kind, const QString& text, bool filled, double padding, double gap)
{
    Piece piece = sized(kind, {}, gap);
    piece.text = text;
    piece.font = BarPaint::font(12, filled ? QFont::ExtraBold : QFont::DemiBold);
    const QFontMetricsF m(piece.font);
    piece.size = QSizeF(std::ceil(m.horizontalAdvance(text)) + padding, m.height() + (filled ? 8 : 0));
    return piece;
}

struct PillPlan {
    std::vector<Piece> pieces;
    QRectF pill;
    QString title;
    QString elapsed;
    bool localBadge = false;
    bool cut = false; // some words of the message are not drawn
};

PillPlan planPill(const BarModel& model, const QDateTime& now, const QSizeF& view)
{
    using K = BarState::Kind;
    const BarState& state = model.state();
    PillPlan plan;
    auto& pieces = plan.pieces;
    pieces.push_back(sized(Piece::Kind::dot, {BarPaint::stateDotSide, BarPaint::stateDotSide}, 0));
    auto title = [&](const char* key, const char* english) {
        return model.text().isEmpty() ? shell(key, english) : model.text();
    };
    const QFont bold = BarPaint::font(13.5, QFont::Bold);
    switch (state.kind) {
    case K::idle: {
        // Right Alt where the session has hold-to-talk; else what it has (the shortcut, or the bar itself).
        const bool hold = model.talkVerb().isEmpty();
        pieces.push_back(textPiece(
            hold ? shell("shell.hud.hold", "Hold") : model.talkVerb(), bold, Brand::ink(), 1e6, Qt::ElideNone, 1, 9));
        if (hold || !model.talkKey().isEmpty()) {
            Piece cap = sized(Piece::Kind::keycap, {}, 7);
            cap.text = hold ? MacTextMapping::apply(QStringLiteral("Right \u2325")) : model.talkKey();
            cap.size = BarPaint::keycapSize(cap.text);
            pieces.push_back(cap);
        }
        pieces.push_back(textPiece(shell("shell.hud.to_talk", "to talk"), BarPaint::font(13.5, QFont::DemiBold),
            inkAt(0.55), 1e6, Qt::ElideNone, 1, 7));
        break;
    }
    case K::listening: {
        pieces.push_back(sized(Piece::Kind::waveBars, {BarPaint::waveBarsWidth, 22}, 9));
        Piece t = textPiece(title("shell.hud.listening", "Listening…"), bold, Brand::ink(), 150, Qt::ElideLeft, 1, 9);
        plan.title = t.text;
        pieces.push_back(t);
        if (model.startedAt()) {
            plan.elapsed = BarMotion::elapsedText(*model.startedAt(), now);
            pieces.push_back(textPiece(
                plan.elapsed, BarPaint::font(12, QFont::DemiBold, true), inkAt(0.55), 1e6, Qt::ElideNone, 1, 9));
        }
        break;
    }
    case K::transcribing:
    case K::cleaning: {
        pieces.push_back(sized(Piece::Kind::workingDots, {BarPaint::workingDotsWidth, 6}, 9));
        const QString working = state.is(K::transcribing) ? title("shell.hud.transcribing", "Transcribing…")
                                                          : title("shell.hud.cleaning", "Tidying up…");
        // Work that says more than its name (a paste waiting for the desktop) takes two lines, as a notice does.
        const bool twoLines = state.is(K::transcribing) && QFontMetricsF(bold).horizontalAdvance(working) > 190;
        const Piece t = twoLines
            ? textPiece(working, BarPaint::font(12, QFont::Bold), Brand::ink(), 186, Qt::ElideRight, 2, 8)
            : state.is(K::transcribing) ? textPiece(working, bold, Brand::ink(), 190, Qt::ElideRight, 1, 8)
                                        : textPiece(working, bold, Brand::ink(), 150, Qt::ElideRight, 1, 8);
        plan.title = t.text;
        pieces.push_back(t);
        if (state.is(K::cleaning)) {
            // A cleanup that hangs is not waited out: Cancel pastes the text as spoken.
            pieces.push_back(
                buttonPiece(Piece::Kind::ignoreButton, shell("shell.hud.cancel", "Cancel"), false, 0, 10));
        }
        break;
    }
    case K::recovered:
    case K::captured: {
        Piece check = sized(Piece::Kind::symbol, {15, 15}, 9);
        check.symbol = QStringLiteral("checkmark.circle.fill");
        check.color = Brand::mint();
        pieces.push_back(check);
        const Piece t = state.is(K::recovered)
            ? textPiece(title("shell.hud.recovered", "Recovered your last dictation"), bold, Brand::ink(), 190,
                Qt::ElideRight, 1, 8)
            : textPiece(
                title("shell.hud.captured", "Saved to your notes"), bold, Brand::ink(), 190, Qt::ElideRight, 2, 8);
        plan.title = t.text;
        pieces.push_back(t);
        break;
    }
    case K::attention: {
        // The dot carries the warning mark; the text takes two lines of what happened and why.
        const Piece t = textPiece(title("shell.hud.attention", "Needs your attention"),
            BarPaint::font(12, QFont::Bold), Brand::ink(), 236, Qt::ElideRight, 2, 9);
        plan.title = t.text;
        pieces.push_back(t);
        break;
    }
    case K::offer:
    case K::downloading: {
        // The text takes two lines; the buttons: take it or not, or cancel the download that runs.
        const bool offer = state.is(K::offer);
        const Piece t = offer ? textPiece(title("shell.hud.model_offer", "A better speech model is available"),
                            BarPaint::font(11.5, QFont::Bold), Brand::ink(), 122, Qt::ElideRight, 2, 8)
                              : textPiece(title("shell.hud.model_downloading", "Downloading the speech model…"),
                                  BarPaint::font(12, QFont::Bold), Brand::ink(), 190, Qt::ElideRight, 2, 9);
        plan.title = t.text;
        pieces.push_back(t);
        if (offer) {
            // Padded a little less than Start: the offer's two lines then fit the standard pill whole.
            pieces.push_back(
                buttonPiece(Piece::Kind::startButton, shell("shell.hud.download", "Get it"), true, 12, 6));
        }
        pieces.push_back(buttonPiece(Piece::Kind::ignoreButton,
            offer ? shell("shell.hud.not_now", "Not now") : shell("shell.hud.cancel", "Cancel"), false, 0,
            offer ? 6 : 8));
        break;
    }
    case K::meetingDetected: {
        pieces.push_back(sized(Piece::Kind::badge, {BarPaint::callSourceBadgeSide, BarPaint::callSourceBadgeSide}, 9));
        const QString text = L10n::format(
            shell("shell.hud.meeting_detected", "%@ detected"), {CallSourceInfo::displayName(state.source)});
        // Two lines: "Microsoft Teams detected" cut to one would hide which call it is.
        Piece t = textPiece(text, BarPaint::font(13, QFont::Bold), Brand::ink(), 130, Qt::ElideRight, 2, 8);
        plan.title = t.text;
        pieces.push_back(t);
        pieces.push_back(buttonPiece(Piece::Kind::startButton, shell("shell.hud.start", "Start"), true, 18, 8));
        pieces.push_back(buttonPiece(Piece::Kind::ignoreButton, shell("shell.hud.ignore", "Ignore"), false, 0, 8));
        break;
    }
    }
    // The on-device badge belongs to the working states only.
    const size_t titleAt = pieces.size() > 1 && pieces[1].kind == Piece::Kind::text ? 1
        : pieces.size() > 2 && pieces[2].kind == Piece::Kind::text                 ? 2
                                                                                   : 0;
    std::optional<size_t> badgeAt;
    if (model.localBadge() && (state.is(K::listening) || state.is(K::transcribing) || state.is(K::cleaning))) {
        plan.localBadge = true;
        Piece lock = sized(Piece::Kind::symbol, {10, 10}, 9);
        lock.symbol = QStringLiteral("lock.fill");
        lock.color = inkAt(0.55);
        pieces.push_back(lock);
        badgeAt = pieces.size();
        pieces.push_back(textPiece(shell("shell.hud.local_badge", "Private, on-device"),
            BarPaint::font(11, QFont::DemiBold), inkAt(0.55), 1e6, Qt::ElideRight, 1, 3));
    }
    if (state.is(K::idle))
        pieces.push_back(sized(Piece::Kind::tuckAway, {24, 24}, 9));

    // The pill never runs past the panel: the badge's words give way first, whole (the lock stays and says it; a
    // badge cut mid-word reads as a fault), then the title is cut at its end.
    const double room = view.width() - 14; // the shadow and a margin at each end
    if (badgeAt && rowWidth(pieces) > room)
        pieces.erase(pieces.begin() + qsizetype(*badgeAt));
    if (titleAt && badgeAt && pieces.size() > *badgeAt
        && room - (rowWidth(pieces) - pieces[titleAt].size.width()) < kNarrowestWrap
        && QFontMetricsF(pieces[titleAt].font).horizontalAdvance(pieces[titleAt].source)
            > room - (rowWidth(pieces) - pieces[titleAt].size.width()))
        pieces.erase(pieces.begin() + qsizetype(*badgeAt)); // a message squeezed into a column reads badly
    if (titleAt) {
        // A message is read whole: its line widens to what the panel leaves, then wraps onto as many lines as the
        // panel's height holds. Listening shows prompts ("No voice detected…"), read whole as well.
        Piece& t = pieces[titleAt];
        const double others = rowWidth(pieces) - t.size.width();
        const double limit = std::clamp(room - others, 40.0, kWidestTitle);
        const double lineHeight = QFontMetricsF(t.font).height();
        const int lines = std::clamp(int((view.height() - 30) / lineHeight), 1, kMostTitleLines);
        t = textPiece(t.source, t.font, t.color, limit, Qt::ElideRight, lines, t.gap);
        plan.title = t.text;
    }
    if (titleAt && rowWidth(pieces) > room) {
        narrow(pieces[titleAt], rowWidth(pieces) - room, 40);
        if (!plan.title.isEmpty())
            plan.title = pieces[titleAt].text;
    }

    // A message is cut when some of its words are not drawn; the badge's words may go (the lock stays and says it).
    plan.cut = titleAt && pieces[titleAt].text.simplified() != pieces[titleAt].source.simplified();

    double width = rowWidth(pieces), height = 0;
    for (const Piece& piece : pieces)
        height = std::max(height, piece.size.height());
    height += 14;
    // The pill keeps 3 points above and to its left for the shadow's balance, and the whole is centred.
    const QSizeF block(width + 3, height + 3);
    const QPointF blockAt((view.width() - block.width()) / 2, (view.height() - block.height()) / 2);
    plan.pill = QRectF(blockAt + QPointF(3, 3), QSizeF(width, height));
    double x = plan.pill.left() + 7;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i)
            x += pieces[i].gap;
        Piece& piece = pieces[i];
        piece.rect = QRectF(QPointF(x, plan.pill.center().y() - piece.size.height() / 2), piece.size);
        x += piece.size.width();
    }
    return plan;
}

// The sliver's outline: square at the screen edge, round away from it.
QPainterPath handlePath(const QRectF& r, HUDDockEdge edge)
{
    double tl = 0, tr = 0, br = 0, bl = 0;
    switch (edge) {
    case HUDDockEdge::left:
    case HUDDockEdge::topLeft:
    case HUDDockEdge::bottomLeft:
        tr = br = 16;
        break;
    case HUDDockEdge::right:
    case HUDDockEdge::topRight:
    case HUDDockEdge::bottomRight:
        tl = bl = 16;
        break;
    case HUDDockEdge::top:
        br = bl = 16;
        break;
    case HUDDockEdge::bottom:
        tl = tr = 16;
        break;
    }
    QPainterPath path;
    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(r.right(), r.bottom() - br);
    path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(r.left() + bl, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(r.left(), r.top() + tl);
    path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

} // namespace

BarView::BarView(BarModel& model, Callbacks callbacks, BarScheduler& scheduler, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_callbacks(std::move(callbacks))
    , m_now(scheduler.now())
    , m_tick(
          [this](const QDateTime& at) {
              // The elapsed time moves only while listening; elsewhere it freezes.
              if (m_model.state().is(BarState::Kind::listening)) {
                  m_now = at;
                  refreshMask(); // the elapsed time may widen the pill
                  update();
              }
          },
          scheduler, this)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    m_animationStart.start();
    m_frames.setInterval(BarPaint::animationFrameMs);
    // Each frame redraws only the pieces that move: the state disc's pip, the wave bars, the working dots.
    connect(&m_frames, &QTimer::timeout, this, [this] {
        const QRectF moving = layout().animated;
        if (!moving.isEmpty())
            update(moving.toAlignedRect().adjusted(-2, -2, 2, 2));
    });
    connect(&m_model, &BarModel::changed, this, &BarView::modelChanged);
    QPointer<BarView> self(this);
    m_defaultsChanged = NotificationObservation(
        QString::fromLatin1(UserDefaults::didChangeNotification), [self](const Notification& n) {
            const QString key = n.userInfo.value(QStringLiteral("key")).toString();
            if (key != HUDBarPrefs::dockEdgeKey() && key != QLatin1String(PrefsKey::hudTabPlate))
                return;
            MainThread::async([self] {
                if (!self)
                    return;
                self->refreshMask();
                self->update();
            });
        });
    m_lastKind = m_model.state().kind;
}

void BarView::setScheme(ColorScheme scheme)
{
    m_scheme = scheme;
    update();
}

void BarView::setAnimationClock(std::function<double()> seconds)
{
    m_animationClock = std::move(seconds);
    update();
}

double BarView::animationTime() const
{
    return m_animationClock ? m_animationClock() : m_animationStart.elapsed() / 1000.0;
}

bool BarView::animates() const
{
    return m_model.presentation() == HUDPresentation::expanded && !m_model.state().is(BarState::Kind::idle);
}

void BarView::modelChanged()
{
    if (m_model.state().kind != m_lastKind) {
        // A row that comes on screen starts its animation from the resting look.
        m_lastKind = m_model.state().kind;
        m_animationStart.restart();
    }
    if (isVisible() && animates() && !m_animationClock)
        m_frames.start();
    else
        m_frames.stop();
    refreshMask();
    update();
}

QPainterPath BarView::outline() const
{
    if (m_model.presentation() == HUDPresentation::collapsed)
        return handlePath(QRectF(rect()), HUDBarPrefs::dockEdge());
    const QRectF pill = planPill(m_model, m_now, size()).pill;
    const Brutal::Shape capsule {Brutal::Shape::Kind::capsule, 0};
    QPainterPath path = capsule.path(pill);
    path.addPath(capsule.path(pill.translated(kPillShadow, kPillShadow)));
    return path;
}

QSize BarView::preferredPillSize(const QSize& most) const
{
    const QSize standard = HUDSliverGeometry::pillSize.toSize();
    const auto cut = [this](int width, int height) { return planPill(m_model, m_now, QSizeF(width, height)).cut; };
    // The standard pill wherever it shows everything, wrapped or not.
    if (!cut(standard.width(), standard.height()))
        return standard;
    const int widest = std::max(most.width(), standard.width());
    const int tallest = std::max(most.height(), standard.height());
    // The narrowest panel that shows it all, in as few lines as it can: the standard pill's two, then one more,
    // then as tall as the screen allows. A wider panel never needs more lines, so the search halves.
    const auto narrowest = [&](int height) -> std::optional<int> {
        int from = standard.width(), to = widest;
        if (cut(to, height))
            return std::nullopt;
        while (from < to) {
            const int middle = (from + to) / 2;
            if (cut(middle, height))
                from = middle + 1;
            else
                to = middle;
        }
        return to;
    };
    std::optional<int> width;
    int height = standard.height();
    for (const int tried : {standard.height(), std::min(tallest, standard.height() + 20), tallest}) {
        height = tried;
        if ((width = narrowest(tried)))
            break;
    }
    if (!width)
        width = widest;
    // As low as the rows drawn at that width need.
    const PillPlan plan = planPill(m_model, m_now, QSizeF(*width, height));
    // Room below for the ink copy and the border around it, as the standard pill has.
    const int low = std::clamp(int(std::ceil(plan.pill.height())) + 16, standard.height(), height);
    return QSize(*width, cut(*width, low) ? height : low);
}

void BarView::refreshMask()
{
    if (isWindow())
        PanelShapeMask::apply(this, outline());
}

BarView::Layout BarView::layout() const
{
    Layout l;
    if (m_model.presentation() == HUDPresentation::collapsed) {
        l.pill = QRectF(rect());
        return l;
    }
    const PillPlan plan = planPill(m_model, m_now, size());
    l.pill = plan.pill;
    l.title = plan.title;
    l.elapsed = plan.elapsed;
    l.localBadge = plan.localBadge;
    const QString badgeWords = shell("shell.hud.local_badge", "Private, on-device");
    for (const Piece& piece : plan.pieces) {
        if (piece.kind == Piece::Kind::text && piece.source == badgeWords)
            l.badge = piece.text;
        if (piece.kind == Piece::Kind::tuckAway)
            l.tuckAway = piece.rect;
        else if (piece.kind == Piece::Kind::startButton)
            l.start = piece.rect;
        else if (piece.kind == Piece::Kind::ignoreButton)
            l.ignore = piece.rect;
        else if (piece.kind == Piece::Kind::dot || piece.kind == Piece::Kind::waveBars
            || piece.kind == Piece::Kind::workingDots)
            // The dot's pip reaches 2 points past its bottom right; the wave bars swing to their full height.
            l.animated |= piece.kind == Piece::Kind::dot ? piece.rect.adjusted(0, 0, 2, 2)
                : piece.kind == Piece::Kind::waveBars
                ? QRectF(piece.rect.left(), piece.rect.center().y() - 11, piece.rect.width(), 22)
                : piece.rect;
    }
    return l;
}

void BarView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (m_model.presentation() == HUDPresentation::collapsed)
        paintHandle(p);
    else
        paintPill(p, layout());
}

void BarView::paintPill(QPainter& p, const Layout&)
{
    const PillPlan plan = planPill(m_model, m_now, size());
    Brutal brutal;
    brutal.shape.kind = Brutal::Shape::Kind::capsule;
    brutal.fill = Brand::paper();
    brutal.offset = kPillShadow;
    brutal.ink = Brand::ink();
    brutal.behind(p, plan.pill);
    const double t = animationTime();
    for (const Piece& piece : plan.pieces) {
        const QRectF& r = piece.rect;
        switch (piece.kind) {
        case Piece::Kind::dot:
            BarPaint::stateDot(p, r.topLeft(), m_model.state(), t);
            break;
        case Piece::Kind::text: {
            p.setFont(piece.font);
            p.setPen(piece.color);
            const double lineHeight = QFontMetricsF(piece.font).height();
            for (int i = 0; i < piece.lines.size(); ++i)
                p.drawText(QRectF(r.left(), r.top() + i * lineHeight, r.width() + 1, lineHeight),
                    Qt::AlignLeft | Qt::AlignVCenter, piece.lines[i]);
            break;
        }
        case Piece::Kind::keycap:
            BarPaint::keycap(p, r.topLeft(), piece.text);
            break;
        case Piece::Kind::waveBars:
            BarPaint::waveBars(p, QPointF(r.left(), r.center().y()), m_model.level(), t);
            break;
        case Piece::Kind::workingDots:
            BarPaint::workingDots(p, QPointF(r.left(), r.center().y()), t);
            break;
        case Piece::Kind::symbol:
            BarPaint::symbol(p, piece.symbol, r, piece.color);
            break;
        case Piece::Kind::badge:
            BarPaint::callSourceBadge(p, r.topLeft(), m_model.state().source);
            break;
        case Piece::Kind::startButton: {
            QPainterPath shape;
            shape.addRoundedRect(r, 7, 7);
            p.fillPath(shape, Brand::mint());
            QPainterPath border;
            border.addRoundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), 6.25, 6.25);
            p.setPen(QPen(Brand::ink(), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawPath(border);
            p.setFont(piece.font);
            p.setPen(Qt::white);
            p.drawText(r, Qt::AlignCenter, piece.text);
            break;
        }
        case Piece::Kind::ignoreButton:
            p.setFont(piece.font);
            p.setPen(inkAt(0.6));
            p.drawText(r.adjusted(0, 0, 1, 0), Qt::AlignLeft | Qt::AlignVCenter, piece.text);
            break;
        case Piece::Kind::tuckAway:
            BarPaint::symbol(p, QStringLiteral("arrow.down.right.and.arrow.up.left"),
                QRectF(r.center() - QPointF(5, 5), QSizeF(10, 10)), inkAt(0.4));
            break;
        }
    }
    brutal.over(p, plan.pill);
}

void BarView::paintHandle(QPainter& p)
{
    const HUDDockEdge edge = HUDBarPrefs::dockEdge();
    const QRectF r(rect());
    const QPainterPath shape = handlePath(r, edge);
    const QColor plate = HUDTabPlate::color(HUDBarPrefs::tabPlate(), m_scheme);
    p.fillPath(shape, plate);
    // The border lies inside the outline: the same shape inset by half the pen.
    p.setPen(QPen(Brand::ink(), 2.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(handlePath(r.adjusted(1.25, 1.25, -1.25, -1.25), edge));
    const QSizeF offset = HUDSliverGeometry::markOffset(edge);
    // The mark stays legible on a dark plate (the dark appearance's automatic one): paper on it, ink otherwise.
    BarPaint::mark(p, QRectF(r.center() - QPointF(16, 16) + QPointF(offset.width(), offset.height()), QSizeF(32, 32)),
        plate.lightnessF() < 0.5 ? Brand::paper() : Brand::ink());
}

void BarView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_dragged = false;
        m_pressAt = event->globalPosition();
    }
    QWidget::mousePressEvent(event);
}

void BarView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pressed && (event->globalPosition() - m_pressAt).manhattanLength() > 3)
        m_dragged = true;
    const Layout l = layout();
    const bool clickable = m_model.presentation() == HUDPresentation::collapsed || l.pill.contains(event->position());
    if (clickable)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    QWidget::mouseMoveEvent(event);
}

void BarView::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = m_pressed && !m_dragged && event->button() == Qt::LeftButton;
    m_pressed = false;
    if (!click)
        return;
    const QPointF at = event->position();
    if (m_model.presentation() == HUDPresentation::collapsed) {
        if (m_callbacks.onExpandFromHandle)
            m_callbacks.onExpandFromHandle();
        return;
    }
    const Layout l = layout();
    const BarState state = m_model.state();
    if (l.tuckAway.contains(at)) {
        if (m_callbacks.onTuckAway)
            m_callbacks.onTuckAway();
    } else if (l.start.contains(at)) {
        if (state.is(BarState::Kind::offer)) {
            if (m_callbacks.onOfferAccept)
                m_callbacks.onOfferAccept();
        } else if (m_callbacks.onMeetingStart) {
            m_callbacks.onMeetingStart(state.source);
        }
    } else if (l.ignore.contains(at)) {
        if (state.is(BarState::Kind::offer) || state.is(BarState::Kind::downloading)) {
            if (m_callbacks.onOfferDismiss)
                m_callbacks.onOfferDismiss();
        } else if (state.is(BarState::Kind::cleaning)) {
            if (m_callbacks.onCleanupCancel)
                m_callbacks.onCleanupCancel();
        } else if (m_callbacks.onMeetingIgnore) {
            m_callbacks.onMeetingIgnore(state.source);
        }
    } else if (l.pill.contains(at)) {
        if (m_callbacks.onTap)
            m_callbacks.onTap();
    }
}

void BarView::enterEvent(QEnterEvent* event)
{
    if (m_callbacks.onHoverChange)
        m_callbacks.onHoverChange(true);
    QWidget::enterEvent(event);
}

void BarView::leaveEvent(QEvent* event)
{
    if (m_callbacks.onHoverChange)
        m_callbacks.onHoverChange(false);
    QWidget::leaveEvent(event);
}

bool BarView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (layout().start.contains(help->pos()) && m_model.state().is(BarState::Kind::meetingDetected))
            QToolTip::showText(help->globalPos(),
                shell("shell.hud.meeting_start_consent_hint", "Starting will record this call. Let everyone know."),
                this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void BarView::showEvent(QShowEvent* event)
{
    m_tick.appear();
    m_animationStart.restart();
    if (animates() && !m_animationClock)
        m_frames.start();
    QWidget::showEvent(event);
    refreshMask();
}

void BarView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refreshMask();
}

void BarView::hideEvent(QHideEvent* event)
{
    m_tick.disappear();
    m_frames.stop();
    QWidget::hideEvent(event);
}

} // namespace tollvane
