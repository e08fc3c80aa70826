#include "meetings/scratch/views/MeetingScratchPadWindow.h"

#include "design/L10n.h"
#include "design/Pal.h"
#include "meetings/scratch/MeetingScratchPadRegistry.h"
#include "meetings/scratch/views/MeetingScratchPadEditor.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"
#include "vault/VaultLocation.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace tollvane {

namespace {
MeetingScratchPadWindow* g_shared = nullptr; // main thread only
}

MeetingScratchPadWindow* MeetingScratchPadWindow::shared()
{
    return g_shared;
}

void MeetingScratchPadWindow::setShared(MeetingScratchPadWindow* window)
{
    g_shared = window;
}

QString MeetingScratchPadWindow::title()
{
    return L10n::string(QStringLiteral("meeting_scratch_pad.window_title"), QStringLiteral("MeetingScratchPad"),
        QStringLiteral("My meeting notes"));
}

MeetingScratchPadWindow::MeetingScratchPadWindow(
    MeetingScratchPadRegistry& pad, std::function<ColorScheme()> scheme, QObject* parent)
    : QObject(parent)
    , m_pad(pad)
    , m_scheme(std::move(scheme))
{
    connect(&m_pad, &MeetingScratchPadRegistry::windowHideRequested, this, &MeetingScratchPadWindow::orderOut);
}

MeetingScratchPadWindow::~MeetingScratchPadWindow()
{
    if (g_shared == this)
        g_shared = nullptr;
    delete m_window.data();
}

MeetingScratchPadEditor* MeetingScratchPadWindow::editor() const
{
    return m_editor.data();
}

void MeetingScratchPadWindow::build()
{
    auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    window->setObjectName(QStringLiteral("meetingScratchPadWindow"));
    window->setWindowTitle(title());
    // Closing hides it; the tray application goes on.
    window->setAttribute(Qt::WA_QuitOnClose, false);
    window->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(16, 16, 16, 16);
    const ColorScheme scheme = m_scheme ? m_scheme() : ColorScheme::light;
    m_editor = new MeetingScratchPadEditor(m_pad, scheme, window);
    layout->addWidget(m_editor);
    window->resize(defaultWidth, defaultHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window->move(area.center() - QPoint(defaultWidth / 2, defaultHeight / 2));
    }
    // After the centring, so the place the user chose wins.
    if (const auto kept = UserDefaults::standard().string(QString::fromLatin1(frameKey)))
        window->restoreGeometry(QByteArray::fromBase64(kept->toLatin1()));
    window->installEventFilter(this);
    m_window = window;
    restyle();
}

void MeetingScratchPadWindow::show()
{
    if (!m_window)
        build();
    if (!m_window)
        return;
    m_editor->setVaultRoot(VaultLocation::root().value_or(QString()));
    restyle();
    if (m_window->isMinimized())
        m_window->showNormal();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    // Typing goes into the pad as soon as it shows.
    m_editor->focusEditor();
}

void MeetingScratchPadWindow::orderOut()
{
    if (m_window)
        m_window->hide();
}

void MeetingScratchPadWindow::restyle()
{
    if (!m_window)
        return;
    const ColorScheme scheme = m_scheme ? m_scheme() : ColorScheme::light;
    QPalette palette = m_window->palette();
    palette.setColor(QPalette::Window, Pal(scheme).paper);
    m_window->setPalette(palette);
    m_editor->setColorScheme(scheme);
}

bool MeetingScratchPadWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window.data() && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        saveFrame();
    return QObject::eventFilter(watched, event);
}

void MeetingScratchPadWindow::saveFrame() const
{
    if (m_window && m_window->isVisible())
        UserDefaults::standard().set(
            QString::fromLatin1(frameKey), QString::fromLatin1(m_window->saveGeometry().toBase64()));
}

} // namespace tollvane
