#include "meetings/companion/views/MeetingCompanionWindow.h"

#include "platform/settings/UserDefaults.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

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

QRect MeetingCompanionWindow::defaultFrame(const QRect& available)
{
    const int width = std::min(available.width() - 32, defaultWidth);
    const int height = available.height() - 32;
    return {available.right() + 1 - 16 - width, available.top() + 16, width, height};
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
    const QScreen* screen = QGuiApplication::primaryScreen();
    window->setGeometry(defaultFrame(screen ? screen->availableGeometry() : QRect(0, 0, 1440, 900)));
    // After the default place, so the frame the user gave it wins.
    if (const auto kept = UserDefaults::standard().string(QString::fromLatin1(frameKey)))
        window->restoreGeometry(QByteArray::fromBase64(kept->toLatin1()));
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
    if (watched == m_window.data()) {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
            saveFrame();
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

void MeetingCompanionWindow::saveFrame() const
{
    if (m_window && m_window->isVisible())
        UserDefaults::standard().set(
            QString::fromLatin1(frameKey), QString::fromLatin1(m_window->saveGeometry().toBase64()));
}

} // namespace tollvane
