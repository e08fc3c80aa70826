#include "meetings/companion/views/MeetingCompanionWindow.h"

#include "dictation/bar/HUDDocking.h"
#include "platform/settings/UserDefaults.h"
#include "platform/windows/WorkArea.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace tollvane {

namespace {
MeetingCompanionWindow* g_shared = nullptr; // main thread only
}

MeetingCompanionWindow* MeetingCompanionWindow::shared()
{
    return g_shared;
}

void MeetingCompanionWindow::setShared(MeetingCompanionWindow* window)
{
    g_shared = window;
}

MeetingCompanionWindow::MeetingCompanionWindow(MeetingCompanionView::Inputs inputs, QObject* parent)
    : QObject(parent)
    , m_inputs(std::move(inputs))
{
}

MeetingCompanionWindow::~MeetingCompanionWindow()
{
    if (g_shared == this)
        g_shared = nullptr;
    delete m_window.data();
}

QRect MeetingCompanionWindow::defaultFrame(const QRect& available, const QMargins& decoration)
{
    constexpr int edge = 16;
    const int across = decoration.left() + decoration.right();
    const int width = std::min(available.width() - 2 * edge, defaultWidth + across);
    const int left = available.right() + 1 - edge - width;
    int top = available.top() + edge;
    // The bar's pill stands centred at the top; a window beside it starts below it.
    const QSizeF pill = HUDSliverGeometry::pillSize;
    const int pillLeft = available.center().x() + 1 - int(pill.width() / 2);
    const int pillBottom = available.top() + 12 + int(pill.height());
    if (left < pillLeft + int(pill.width()) && left + width > pillLeft)
        top = std::max(top, pillBottom + 8);
    const int height = available.bottom() + 1 - edge - top;
    return {left + decoration.left(), top + decoration.top(), width - across,
        height - decoration.top() - decoration.bottom()};
}

void MeetingCompanionWindow::build()
{
    // Above what the user works in, yet it never takes the keyboard from the editor by showing; not refusing focus
    // outright, or its question field and notes could not be typed into.
    auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setObjectName(QStringLiteral("meetingCompanionWindow"));
    window->setWindowTitle(QStringLiteral("Meeting"));
    window->setAttribute(Qt::WA_QuitOnClose, false);
    window->setMinimumSize(minWidth, minHeight);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new MeetingCompanionView(m_inputs, window);
    layout->addWidget(m_view);
    // Within the work area (Qt on Wayland takes the whole output as available, panels included), with the frame the
    // desktop is known to draw around our windows.
    const QScreen* screen = QGuiApplication::primaryScreen();
    window->setGeometry(
        defaultFrame(screen ? WorkArea::of(screen) : QRect(0, 0, 1440, 900), WorkArea::frameMargins(window)));
    // After the default place, so the frame the user gave it wins.
    const auto kept = UserDefaults::standard().string(QString::fromLatin1(frameKey));
    m_defaultPlace = !kept || !window->restoreGeometry(QByteArray::fromBase64(kept->toLatin1()));
    window->installEventFilter(this);
    // The quit closes every window and stops when one refuses: seen first here, so this one then closes.
    qApp->installEventFilter(this);
    m_window = window;
}

void MeetingCompanionWindow::show()
{
    if (!m_window)
        build();
    if (!m_window)
        return;
    if (m_window->isMinimized())
        m_window->showNormal();
    const bool wasShown = m_window->isVisible();
    m_window->show();
    if (m_window->windowHandle())
        m_window->windowHandle()->installEventFilter(this); // a later show adds no second filter
    setShown(true);
    if (!wasShown)
        m_view->appeared();
}

void MeetingCompanionWindow::orderOut()
{
    if (m_window)
        m_window->hide();
    setShown(false);
}

void MeetingCompanionWindow::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    emit shownChanged(shown);
}

bool MeetingCompanionWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qApp && event->type() == QEvent::Quit) {
        m_quitting = true;
        QTimer::singleShot(0, this, [this] { m_quitting = false; });
        return false;
    }
    // The window manager's frame comes with no move of the window's inside: the window is exposed once it is framed.
    if (m_window && watched == m_window->windowHandle() && event->type() == QEvent::Expose)
        placeWithinDecoration();
    if (watched == m_window.data()) {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
            placeWithinDecoration();
            saveFrame();
        }
        if (event->type() == QEvent::Close && m_quitting) {
            setShown(false);
            return false;
        }
        if (event->type() == QEvent::Close) {
            // Closing hides it: the next show brings back the same window with the same view.
            event->ignore();
            m_window->hide();
            setShown(false);
            emit dismissed();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// The desktop says how big its title bar is only once the window is on screen; placed with none, the title bar would
// stand above the screen's top.
void MeetingCompanionWindow::placeWithinDecoration()
{
    if (!m_defaultPlace || !m_window || !m_window->windowHandle())
        return;
    const QMargins decoration = WorkArea::frameMargins(m_window);
    if (decoration == m_placedWith)
        return;
    m_placedWith = decoration;
    // Placed once within the frame: a later move is the user's.
    m_defaultPlace = decoration.isNull();
    const QScreen* screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    if (screen)
        m_window->setGeometry(defaultFrame(WorkArea::of(screen), decoration));
}

void MeetingCompanionWindow::saveFrame() const
{
    if (m_window && m_window->isVisible())
        UserDefaults::standard().set(
            QString::fromLatin1(frameKey), QString::fromLatin1(m_window->saveGeometry().toBase64()));
}

} // namespace tollvane
