#include "meetings/indicator/views/MeetingIndicatorWindow.h"

#include "design/Brand.h"
#include "design/Brutal.h"
#include "design/views/PanelPersistence.h"
#include "diagnostics/MarrowbeckLog.h"
#include "dictation/bar/IndicatorTickSource.h"
#include "dictation/bar/views/PanelShapeMask.h"
#include "meetings/companion/views/MeetingCompanionWindow.h"
#include "meetings/indicator/MeetingIndicatorCopy.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <cmath>

#include <xcb/xcb.h>

namespace tollvane {

namespace {

constexpr qreal kSpacing = 9;
constexpr qreal kPadLeading = 7;
constexpr qreal kPadTrailing = 13;
constexpr qreal kPadVertical = 7;
constexpr qreal kShadow = 4;
constexpr qreal kOuter = 3;
constexpr qreal kDot = 32;

QFont faceFont(qreal points, int weight, bool mono = false)
{
    QFont f = mono ? QFont(QStringLiteral("monospace")) : QFont();
    if (mono)
        f.setStyleHint(QFont::Monospace);
    f.setPointSizeF(points);
    f.setWeight(QFont::Weight(weight));
    return f;
}

QFont titleFont()
{
    return faceFont(13.5, QFont::Bold);
}
QFont secondaryFont(bool mono)
{
    return faceFont(13, QFont::DemiBold, mono);
}
QFont pillFont()
{
    return faceFont(12.5, QFont::Black);
}

// Keeps the window on every workspace of an EWMH desktop: the properties before it is mapped, and the requests to
// the window manager once it is (which Qt's own state at mapping would otherwise overwrite).
void stickOnEveryWorkspace(QWidget* window, bool mapped)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return;
    const auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* reply
            = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return a;
    };
    const xcb_window_t id = xcb_window_t(window->winId());
    const uint32_t all = 0xFFFFFFFF;
    if (!mapped) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1, &all);
        const xcb_atom_t states[] = {atom("_NET_WM_STATE_STICKY"), atom("_NET_WM_STATE_ABOVE")};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 2, states);
    } else {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const auto send = [&](xcb_atom_t type, uint32_t d0, uint32_t d1) {
            xcb_client_message_event_t message {};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = id;
            message.type = type;
            message.data.data32[0] = d0;
            message.data.data32[1] = d1;
            message.data.data32[3] = 1; // a normal application asks
            xcb_send_event(c, 0, screen->root,
                XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                reinterpret_cast<const char*>(&message));
        };
        send(atom("_NET_WM_DESKTOP"), all, 1);
        send(atom("_NET_WM_STATE"), 1, atom("_NET_WM_STATE_STICKY")); // 1: add
    }
    xcb_flush(c);
}

} // namespace

MeetingIndicatorView::MeetingIndicatorView(MeetingIndicator& indicator, QWidget* parent)
    : QWidget(parent)
    , m_indicator(indicator)
    , m_now(indicator.scheduler().now())
{
    m_ticks = std::make_unique<IndicatorTickSource>(
        [this](const QDateTime& now) {
            m_now = now;
            update();
        },
        indicator.scheduler());
    connect(&indicator.model(), &IndicatorModel::changed, this, &MeetingIndicatorView::modelChanged);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setMouseTracking(true);
}

MeetingIndicatorView::~MeetingIndicatorView() = default;

bool MeetingIndicatorView::wantsTicks() const
{
    const IndicatorModel& m = m_indicator.model();
    return m.panelVisible && (m.phase == IndicatorModel::Phase::recording || m.phase == IndicatorModel::Phase::paused);
}

void MeetingIndicatorView::modelChanged()
{
    if (wantsTicks())
        m_ticks->appear();
    else
        m_ticks->disappear();
    const QSize wanted = sizeHint();
    // A face of another width grows or shrinks to the right: the window never moves by itself, so the controls a
    // user aims at stay put and no program move is taken for the user's place.
    if (window() == this && size() != wanted)
        resize(wanted);
    update();
}

namespace {

// Every pill of the indicator: its text, colours and the button it presses.
MeetingIndicatorView::Pill pillFor(MeetingIndicator::Button button)
{
    using B = MeetingIndicator::Button;
    const auto make = [button](const char* key, const char* english, const QColor& fill, const QColor& text,
                          const char* table = "MeetingIndicator") {
        return MeetingIndicatorView::Pill {MeetingIndicatorCopy::text(key, english, table), fill, text, button, {}};
    };
    switch (button) {
    case B::scratchPad:
        return make("meeting_scratch_pad.notes_button", "Notes", Brand::sky(), Brand::ink(), "MeetingScratchPad");
    case B::pause:
        return make("meeting_indicator.pause_button", "Pause", Brand::yellow(), Brand::ink());
    case B::resume:
        return make("meeting_indicator.resume_button", "Resume", Brand::mint(), Brand::ink());
    case B::stop:
        return make("meeting_indicator.stop_button", "Stop", Brand::coral(), Qt::white);
    case B::idleKeepGoing:
        return make("meeting_indicator.keep_going_button", "Keep going", Brand::mint(), Brand::ink());
    case B::dismiss:
        return make("meeting_indicator.close_button", "Close", Brand::paper(), Brand::ink());
    case B::idleEnd:
        break;
    }
    return make("meeting_indicator.end_button", "End", Brand::coral(), Qt::white);
}

} // namespace

MeetingIndicatorView::Face MeetingIndicatorView::face() const
{
    const IndicatorModel& m = m_indicator.model();
    using B = MeetingIndicator::Button;
    const auto text = [](const char* key, const char* english) { return MeetingIndicatorCopy::text(key, english); };
    Face f;
    f.mark = m.source ? Face::Mark::badge : Face::Mark::dot;
    std::vector<B> buttons;
    // The recording and paused faces: the clock under the title, then Notes (once installed), their own pill, Stop.
    // Both leave room for the other's title and pill, so that Pause and Resume share a place and Stop keeps its.
    const QString recordingTitle = m.micWarningText.value_or(MeetingIndicatorCopy::recordingLabel(
        m.source ? std::optional(CallSourceInfo::displayName(*m.source)) : std::nullopt));
    const QString pausedTitle = m.noticeText.value_or(text("meeting_indicator.paused_label", "Paused"));
    bool sharedSlots = false;
    const auto controls = [&](const QString& title, B own) {
        sharedSlots = true;
        f.title = title;
        f.secondary = MeetingIndicatorCopy::elapsed(m.clock, m_now);
        f.monoSecondary = true;
        if (m_indicator.onScratchPad)
            buttons.push_back(B::scratchPad);
        buttons.insert(buttons.end(), {own, B::stop});
    };
    if (m.phase == IndicatorModel::Phase::processing) {
        f.mark = Face::Mark::sparkle;
        f.title = m.processingText;
    } else if (m.phase == IndicatorModel::Phase::failed) {
        f.mark = Face::Mark::dot;
        f.title = text("meeting_indicator.start_failed", "Couldn't start recording");
        f.secondary = m.failureText;
        buttons = {B::dismiss};
    } else if (m.phase == IndicatorModel::Phase::paused) {
        controls(pausedTitle, B::resume);
    } else if (m.idleNudgeVisible) {
        f.pulsing = !m.source;
        f.title = text("meeting_indicator.still_meeting", "Still meeting?");
        f.secondary
            = MeetingIndicatorCopy::text("library.meeting_idle.hud_pause_warning", "Pauses in 5 minutes", "Library");
        buttons = {B::idleKeepGoing, B::idleEnd};
    } else {
        f.pulsing = !m.source;
        controls(recordingTitle, B::pause);
    }
    for (const B button : buttons)
        f.pills.push_back(pillFor(button));

    // Lay the row out: mark, the title over its secondary line, then the pills, centred vertically.
    const QFontMetricsF title(titleFont());
    const QFontMetricsF secondary(secondaryFont(f.monoSecondary));
    const QFontMetricsF pill(pillFont());
    qreal textWidth = std::max(
        title.horizontalAdvance(f.title), f.secondary.isEmpty() ? 0.0 : secondary.horizontalAdvance(f.secondary));
    if (sharedSlots)
        textWidth
            = std::max({textWidth, title.horizontalAdvance(recordingTitle), title.horizontalAdvance(pausedTitle)});
    const qreal textHeight = title.height() + (f.secondary.isEmpty() ? 0.0 : secondary.height());
    const qreal pillHeight = pill.height() + 10;
    const auto pillWidth = [&](const Pill& p) {
        qreal w = pill.horizontalAdvance(p.title);
        if (sharedSlots && (p.button == B::pause || p.button == B::resume))
            w = std::max(
                pill.horizontalAdvance(pillFor(B::pause).title), pill.horizontalAdvance(pillFor(B::resume).title));
        return std::ceil(w) + 22;
    };
    qreal width = kDot + kSpacing + std::ceil(textWidth);
    for (Pill& p : f.pills)
        width += kSpacing + pillWidth(p);
    const qreal rowHeight = std::max({kDot, textHeight, pillHeight});
    f.capsule = QRectF(kOuter, kOuter, kPadLeading + width + kPadTrailing, kPadVertical * 2 + rowHeight);
    f.size = QSizeF(f.capsule.right() + kShadow + 2, f.capsule.bottom() + kShadow + 2);
    const qreal mid = f.capsule.center().y();
    qreal x = f.capsule.left() + kPadLeading;
    f.markRect = QRectF(x, mid - kDot / 2, kDot, kDot);
    x += kDot + kSpacing;
    f.textRect = QRectF(x, mid - textHeight / 2, std::ceil(textWidth), textHeight);
    x += std::ceil(textWidth);
    for (Pill& p : f.pills) {
        x += kSpacing;
        const qreal w = pillWidth(p);
        p.rect = QRectF(x, mid - pillHeight / 2, w, pillHeight);
        x += w;
    }
    return f;
}

QPainterPath MeetingIndicatorView::outline() const
{
    const QRectF capsule = face().capsule;
    const Brutal::Shape shape {Brutal::Shape::Kind::capsule, 0};
    QPainterPath path = shape.path(capsule);
    // The rim's outer half: a point beyond the shadow all round.
    path.addPath(shape.path(capsule.translated(kShadow, kShadow).adjusted(-1, -1, 1, 1)));
    return path;
}

void MeetingIndicatorView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (isWindow())
        PanelShapeMask::apply(this, outline());
}

void MeetingIndicatorView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (isWindow())
        PanelShapeMask::apply(this, outline());
}

QStringList MeetingIndicatorView::pillTitles() const
{
    QStringList titles;
    for (const Pill& p : face().pills)
        titles.append(p.title);
    return titles;
}

bool MeetingIndicatorView::pressPill(const QString& title)
{
    for (const Pill& p : face().pills) {
        if (p.title == title) {
            m_indicator.press(p.button);
            return true;
        }
    }
    return false;
}

QSize MeetingIndicatorView::sizeHint() const
{
    const QSizeF s = face().size;
    return QSize(int(std::ceil(s.width())), int(std::ceil(s.height())));
}

void MeetingIndicatorView::paintEvent(QPaintEvent*)
{
    const Face f = face();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Brutal brutal {{Brutal::Shape::Kind::capsule, 0}, Brand::paper(), kShadow, Brand::ink()};
    // The ink shadow would sink into a dark desktop: a paper rim (its outer half left once the shadow is filled over
    // it) keeps its edge in sight there and melts into a light one.
    QColor rim = Brand::paper();
    rim.setAlphaF(0.7);
    p.setPen(QPen(rim, 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(brutal.shape.path(f.capsule.translated(kShadow, kShadow)));
    brutal.behind(p, f.capsule);

    // The leading mark: a ringed circle holding a sparkle, the recording dot or the call's initial.
    const QColor ring = f.mark == Face::Mark::sparkle ? Brand::yellow()
        : f.mark == Face::Mark::badge                 ? Brand::sky()
                                                      : Brand::coral();
    p.setPen(Qt::NoPen);
    p.setBrush(ring);
    p.drawEllipse(f.markRect);
    const IndicatorModel& m = m_indicator.model();
    if (f.mark == Face::Mark::sparkle) {
        // The sparkle glyph where a font has it, else the same four-pointed star drawn.
        const QFont glyphFont = faceFont(15, QFont::Normal);
        if (QFontMetricsF(glyphFont).inFontUcs4(0x2728)) {
            p.setPen(Brand::ink());
            p.setFont(glyphFont);
            p.drawText(f.markRect, Qt::AlignCenter, QStringLiteral("✨"));
        } else {
            const QPointF c = f.markRect.center();
            QPainterPath star;
            star.moveTo(c + QPointF(0, -8));
            star.quadTo(c, c + QPointF(8, 0));
            star.quadTo(c, c + QPointF(0, 8));
            star.quadTo(c, c + QPointF(-8, 0));
            star.quadTo(c, c + QPointF(0, -8));
            p.fillPath(star, Brand::ink());
        }
    } else if (f.mark == Face::Mark::badge && m.source) {
        p.setPen(Brand::ink());
        p.setFont(faceFont(13, QFont::Black));
        p.drawText(f.markRect, Qt::AlignCenter, CallSourceInfo::displayName(*m.source).left(1));
    } else {
        const double fraction = std::fmod(double(m_now.toMSecsSinceEpoch()) / 1000.0, 1.0);
        QColor ink = Brand::ink();
        ink.setAlphaF(!f.pulsing ? 0.6 : fraction < 0.5 ? 1.0 : 0.35);
        p.setBrush(ink);
        p.drawEllipse(QRectF(f.markRect.center() - QPointF(5.5, 5.5), QSizeF(11, 11)));
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Brand::ink(), Brutal::borderWidth));
    p.drawEllipse(f.markRect.adjusted(1.25, 1.25, -1.25, -1.25));

    // Title over the secondary line.
    const QFontMetricsF title(titleFont());
    p.setPen(Brand::ink());
    p.setFont(titleFont());
    p.drawText(QRectF(f.textRect.topLeft(), QSizeF(f.textRect.width(), title.height())),
        Qt::AlignLeft | Qt::AlignVCenter, f.title);
    if (!f.secondary.isEmpty()) {
        QColor faded = Brand::ink();
        faded.setAlphaF(0.6);
        p.setPen(faded);
        p.setFont(secondaryFont(f.monoSecondary));
        p.drawText(QRectF(f.textRect.left(), f.textRect.top() + title.height(), f.textRect.width(),
                       f.textRect.height() - title.height()),
            Qt::AlignLeft | Qt::AlignVCenter, f.secondary);
    }

    // The pills: a rounded face in its colour, a 2-point ink border inside.
    p.setFont(pillFont());
    for (const Pill& pill : f.pills) {
        QPainterPath path;
        path.addRoundedRect(pill.rect, 8, 8);
        p.fillPath(path, pill.fill);
        p.setPen(QPen(Brand::ink(), 2));
        p.drawRoundedRect(pill.rect.adjusted(1, 1, -1, -1), 7, 7);
        p.setPen(pill.text);
        p.drawText(pill.rect, Qt::AlignCenter, pill.title);
    }
    brutal.over(p, f.capsule);
}

void MeetingIndicatorView::moveEvent(QMoveEvent* event)
{
    // A move the window system made (the window manager placing or restoring it), not one of ours.
    if (event->spontaneous())
        MarrowbeckLog::write(QStringLiteral("meeting indicator: the window system put it at %1,%2")
                                 .arg(event->pos().x())
                                 .arg(event->pos().y()));
    QWidget::moveEvent(event);
}

void MeetingIndicatorView::mousePressEvent(QMouseEvent* event)
{
    m_pressedPill = -1;
    const Face f = face();
    for (size_t i = 0; i < f.pills.size(); ++i) {
        if (f.pills[i].rect.contains(event->position()))
            m_pressedPill = int(i);
    }
    QWidget::mousePressEvent(event);
}

void MeetingIndicatorView::mouseReleaseEvent(QMouseEvent* event)
{
    const Face f = face();
    const int pressed = std::exchange(m_pressedPill, -1);
    if (pressed >= 0 && pressed < int(f.pills.size()) && f.pills[size_t(pressed)].rect.contains(event->position()))
        m_indicator.press(f.pills[size_t(pressed)].button);
    QWidget::mouseReleaseEvent(event);
}

MeetingIndicatorWindow::MeetingIndicatorWindow(MeetingIndicator& indicator)
    : m_view(std::make_unique<MeetingIndicatorView>(indicator))
{
    m_view->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
        | Qt::NoDropShadowWindowHint);
    m_view->setAttribute(Qt::WA_ShowWithoutActivating);
    m_view->setAttribute(Qt::WA_X11DoNotAcceptFocus);
    m_view->setWindowTitle(QStringLiteral("Tollvane meeting indicator"));
    m_view->setObjectName(QStringLiteral("meetingIndicator"));
    m_view->resize(m_view->sizeHint());
    PanelPersistence::makeDraggable(m_view.get(), panelID());
}

MeetingIndicatorWindow::~MeetingIndicatorWindow() = default;

MeetingIndicator::PanelFactory MeetingIndicatorWindow::factory()
{
    return [](MeetingIndicator& indicator) -> std::unique_ptr<MeetingIndicatorPanel> {
        return std::make_unique<MeetingIndicatorWindow>(indicator);
    };
}

void MeetingIndicatorWindow::followCompanion(MeetingIndicator& indicator, const MeetingCompanionWindow& companion)
{
    indicator.setCompanionShown(companion.isShown());
    QObject::connect(
        &companion, &MeetingCompanionWindow::shownChanged, &indicator, &MeetingIndicator::setCompanionShown);
}

void MeetingIndicatorWindow::position()
{
    // On screen already (the loading face becomes the recording one): it stays where it stands.
    if (m_view->isVisible()) {
        m_view->resize(m_view->sizeHint());
        return;
    }
    m_view->resize(m_view->sizeHint());
    if (const auto saved = PanelPersistence::savedOrigin(m_view.get(), panelID())) {
        m_view->move(*saved);
        MarrowbeckLog::write(
            QStringLiteral("meeting indicator: placed where it was left, %1,%2").arg(saved->x()).arg(saved->y()));
        return;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().first();
    if (!screen) {
        MarrowbeckLog::write(QStringLiteral("meeting indicator: no screen to place it on"));
        return; // nowhere to place it; it keeps its place
    }
    const QRect area = screen->availableGeometry();
    m_view->move(area.center().x() - m_view->width() / 2, area.top() + 8);
    MarrowbeckLog::write(
        QStringLiteral("meeting indicator: placed at the top of the screen, %1,%2").arg(m_view->x()).arg(m_view->y()));
}

void MeetingIndicatorWindow::orderFront()
{
    if (!m_view->isVisible()) {
        stickOnEveryWorkspace(m_view.get(), false);
        MarrowbeckLog::write(QStringLiteral("meeting indicator: shown at %1,%2").arg(m_view->x()).arg(m_view->y()));
        m_view->show();
        stickOnEveryWorkspace(m_view.get(), true);
    }
    m_view->raise();
}

void MeetingIndicatorWindow::orderOut()
{
    m_view->hide();
}

} // namespace tollvane
