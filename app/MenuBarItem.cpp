#include "app/MenuBarItem.h"
#include "app/AppResources.h"
#include "app/AppWindowOpener.h"
#include "app/MenuDictationMirror.h"
#include "app/UpdaterModel.h"
#include "cleanup/CleanupHealth.h"
#include "cleanup/CleanupHealthModel.h"
#include "design/L10n.h"
#include "diagnostics/MarrowbeckLog.h"
#include "dictation/bar/MarrowbeckBar.h"
#include "dictation/bar/views/HUDMenuStatusSection.h"
#include "dictation/delivery/Paster.h"
#include "dictation/recovery/DictationHistoryLog.h"
#include "meetings/indicator/MeetingIndicatorCopy.h"
#include "platform/pasteboard/Pasteboard.h"
#include "services/Prefs.h"
#include "services/PrefsStore.h"
#include "services/ShellLog.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace tollvane {

namespace {

QString shellText(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Shell"), QString::fromUtf8(english));
}

bool meetingLive(MenuMeetingState s)
{
    return s == MenuMeetingState::recording || s == MenuMeetingState::paused || s == MenuMeetingState::transcribing
        || s == MenuMeetingState::structuring;
}

// The tray's two state icons, drawn: a warning triangle and a waveform, in the desktop's text colour.
QIcon drawnIcon(MenuBarItem::Label label)
{
    QPixmap pixmap(44, 44);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = QGuiApplication::palette().color(QPalette::WindowText);
    if (label == MenuBarItem::Label::warning) {
        QPainterPath triangle;
        triangle.moveTo(22, 4);
        triangle.lineTo(41, 38);
        triangle.lineTo(3, 38);
        triangle.closeSubpath();
        p.fillPath(triangle, ink);
        p.setPen(QPen(QColor(255, 255, 255), 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(22, 16), QPointF(22, 27));
        p.drawPoint(QPointF(22, 33));
    } else {
        p.setPen(QPen(ink, 4, Qt::SolidLine, Qt::RoundCap));
        const double heights[] = {10, 22, 32, 18, 8};
        for (int i = 0; i < 5; ++i)
            p.drawLine(QPointF(6 + i * 8, 22 - heights[i] / 2), QPointF(6 + i * 8, 22 + heights[i] / 2));
    }
    p.end();
    return QIcon(pixmap);
}

// A row's title with the key the application's own command answers, in the menu's key column. The row holds no
// shortcut of its own: where this menu rides in the window's menu bar, a menu closed with Escape leaves the bar
// focused, where a shortcut of the row and the application's matched the same key and neither answered it.
QString withKey(const QString& title, QKeyCombination key)
{
    return title + QLatin1Char('\t') + QKeySequence(key).toString(QKeySequence::NativeText);
}

} // namespace

MenuCommandHooks& MenuBarItem::hooks()
{
    static MenuCommandHooks hooks;
    return hooks;
}

void MenuBarItem::quitApplication()
{
    // The key pressed again in the quit's own question answers nothing.
    static bool asking = false;
    if (asking)
        return;
    // A modal window busy with what must not be cut (a vault being sealed) refuses to close, and so the quit; one
    // that has done its work closes first.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && !modal->close()) {
        ShellLog::write(QStringLiteral("quit: refused, %1 is busy").arg(QLatin1String(modal->metaObject()->className())));
        return;
    }
    asking = true;
    if (hooks().quit)
        hooks().quit();
    else
        QCoreApplication::quit();
    asking = false;
}

MenuBarItem::MenuBarItem(QObject* parent)
    : MenuBarItem(MarrowbeckBar::shared(), MenuDictationMirror::shared(), parent)
{
}

MenuBarItem::MenuBarItem(MarrowbeckBar& bar, MenuDictationMirror& mirror, QObject* parent)
    : QObject(parent)
    , m_mirror(mirror)
    , m_tray(new QSystemTrayIcon(this))
    , m_menu(new QMenu)
{
    ensureAppResources();
    m_tray->setToolTip(QStringLiteral("Tollvane"));
    build(bar);
    m_tray->setContextMenu(m_menu);

    connect(&m_mirror, &MenuDictationMirror::changed, this, &MenuBarItem::refresh);
    connect(&CleanupHealthModel::shared(), &CleanupHealthModel::changed, this, &MenuBarItem::refresh);
    // The newest dictation, the meeting state and the hot key are read again whenever the menu opens.
    connect(m_menu, &QMenu::aboutToShow, this, &MenuBarItem::refresh);

    connect(
        &PrefsStore::shared(), &PrefsStore::changed, this,
        [this](const QString& key) {
            if (key == QLatin1String(PrefsKey::hudSurfaceMode) || key == QLatin1String(PrefsKey::appLanguage))
                refresh();
        },
        Qt::QueuedConnection);
    refresh();
}

MenuBarItem::~MenuBarItem()
{
    delete m_menu;
}

void MenuBarItem::build(MarrowbeckBar& bar)
{
    m_bar = &bar;
    m_statusRow = m_menu->addAction(QString());
    m_statusRow->setEnabled(false);
    m_statusSeparator = m_menu->addSeparator();
    m_hud = new HUDMenuStatusSection(m_menu, bar, this);
    m_cleanupSeparator = m_menu->addSeparator();
    m_cleanupRow = m_menu->addAction(QString());
    m_cleanupRow->setEnabled(false);
    m_menu->addSeparator();

    auto& h = hooks();
    m_startDictation = m_menu->addAction(QString());
    connect(m_startDictation, &QAction::triggered, this, [&h] {
        if (h.startDictation)
            h.startDictation();
    });
    m_stopDictation = m_menu->addAction(QString());
    connect(m_stopDictation, &QAction::triggered, this, [&h] {
        if (h.stopDictation)
            h.stopDictation();
    });
    m_copyLast = m_menu->addAction(QString());
    connect(m_copyLast, &QAction::triggered, this, &MenuBarItem::copyLastDictation);

    m_stopMeeting = m_menu->addAction(QString());
    connect(m_stopMeeting, &QAction::triggered, this, [&h] {
        if (h.stopMeeting)
            h.stopMeeting();
    });
    m_startMeeting = m_menu->addAction(QString());
    connect(m_startMeeting, &QAction::triggered, this, [&h] {
        if (h.startMeeting)
            h.startMeeting(MenuMeetingMode::call);
    });
    m_recordInPerson = m_menu->addAction(QString());
    connect(m_recordInPerson, &QAction::triggered, this, [&h] {
        if (h.startMeeting)
            h.startMeeting(MenuMeetingMode::inPerson);
    });
    m_startNewMeeting = m_menu->addAction(QString());
    connect(m_startNewMeeting, &QAction::triggered, this, [&h] {
        // The menu may be stale: the state is read again at click time.
        const MenuMeetingState state = h.meetingState ? h.meetingState() : MenuMeetingState::idle;
        if (!meetingLive(state)) {
            MarrowbeckLog::write(QStringLiteral("meeting: new meeting ignored, no capture live"));
            return;
        }
        if (h.startNewMeeting)
            h.startNewMeeting();
    });

    // Settings… and Quit show their keys without holding them (see withKey).
    m_settings = m_menu->addAction(QString());
    connect(m_settings, &QAction::triggered, this, [] { AppWindowOpener::openSettings(); });

    // Enabled while the updater can check; without a feed the check says where updates come from.
    m_checkForUpdates = m_menu->addAction(QString());
    auto& updater = UpdaterModel::shared();
    connect(&updater, &UpdaterModel::changed, this, &MenuBarItem::refresh);
    connect(m_checkForUpdates, &QAction::triggered, &updater, &UpdaterModel::checkForUpdates);
    connect(&updater, &UpdaterModel::checkAnswered, this, [this](const QString& text) {
        ShellLog::write(QStringLiteral("check for updates: %1").arg(text));
        m_tray->showMessage(QStringLiteral("Tollvane"), text);
    });

    m_menu->addSeparator();
    m_quit = m_menu->addAction(QString());
    connect(m_quit, &QAction::triggered, this, [] { quitApplication(); });
}

QStringList MenuBarItem::wrapped(const QString& line)
{
    // A menu is as wide as its widest row; a desktop draws a wider one past the screen's edge.
    constexpr int columns = 60;
    const QString indent = QStringLiteral("    ");
    QStringList rows;
    QString row;
    for (const QString& word : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const bool started = !row.isEmpty() && row != indent;
        if (started && row.size() + 1 + word.size() > columns) {
            rows << row;
            row = indent;
        } else if (started) {
            row += QLatin1Char(' ');
        }
        row += word;
    }
    if (!row.isEmpty())
        rows << row;
    return rows;
}

std::optional<QString> MenuBarItem::meetingShortcutHint(const std::optional<KeyChord>& chord)
{
    if (!chord)
        return std::nullopt;
    const QString key = QKeySequence(chord->key).toString(QKeySequence::NativeText);
    if (key.isEmpty() || key == QString(QChar(0xFFFD)))
        return std::nullopt;
    // The modifiers in one fixed order, as the shortcut settings show them.
    QStringList parts;
    if (chord->modifiers.testFlag(Qt::ControlModifier))
        parts << QStringLiteral("Ctrl");
    if (chord->modifiers.testFlag(Qt::AltModifier))
        parts << QStringLiteral("Alt");
    if (chord->modifiers.testFlag(Qt::ShiftModifier))
        parts << QStringLiteral("Shift");
    if (chord->modifiers.testFlag(Qt::MetaModifier))
        parts << QStringLiteral("Super");
    parts << key;
    return parts.join(QLatin1Char('+'));
}

std::optional<QString> MenuBarItem::meetingStatus(MenuMeetingState state)
{
    switch (state) {
    case MenuMeetingState::recording:
        return MeetingIndicatorCopy::recordingLabel(std::nullopt);
    case MenuMeetingState::paused:
        return shellText("shell.menu.meeting_paused", "Meeting paused");
    case MenuMeetingState::transcribing:
        return MeetingIndicatorCopy::processingText(MeetingState::transcribing);
    case MenuMeetingState::structuring:
        return MeetingIndicatorCopy::processingText(MeetingState::structuring);
    default:
        return std::nullopt;
    }
}

void MenuBarItem::refresh()
{
    auto& h = hooks();
    // 1: the controller's own status, only when the bar's line would not say it.
    const auto& legacy = m_mirror.legacyStatus();
    m_statusRow->setText(legacy.value_or(QString()));
    showRow(m_statusRow, legacy.has_value());
    showRow(m_statusSeparator, legacy.has_value());
    m_hud->refresh();

    // 3: what is wrong with cleanup, when anything is.
    const auto& health = CleanupHealthModel::shared();
    const auto message = CleanupHealthCopy::message(health.state(), health.provider());
    m_cleanupRow->setText(message.value_or(QString()));
    showRow(m_cleanupRow, message.has_value());
    showRow(m_cleanupSeparator, message.has_value());

    // 5: one dictation slot.
    const bool recording = m_mirror.isRecording();
    m_startDictation->setText(shellText("shell.menu.start_dictation", "Start Dictation"));
    // A lone "&" would mark a mnemonic and vanish from the label.
    m_stopDictation->setText(
        shellText("shell.menu.stop_dictation", "Stop & Transcribe").replace(QLatin1Char('&'), QLatin1String("&&")));
    showRow(m_startDictation, !recording);
    showRow(m_stopDictation, recording);
    m_startDictation->setEnabled(bool(h.startDictation));
    m_stopDictation->setEnabled(bool(h.stopDictation));

    // What this desktop gives dictation, where it lacks anything, in rows no wider than the menu should be.
    if (!m_menu->isVisible()) {
        QStringList rows;
        for (const QString& line : h.dictationWays ? h.dictationWays() : QStringList())
            rows << wrapped(line);
        while (m_waysRows.size() < rows.size()) {
            auto* row = new QAction(m_menu);
            row->setEnabled(false);
            m_menu->insertAction(m_copyLast, row);
            m_waysRows << row;
        }
        for (int i = 0; i < m_waysRows.size(); ++i) {
            m_waysRows[i]->setText(rows.value(i));
            m_waysRows[i]->setVisible(i < rows.size());
        }
    }

    // 6: enabled while the history has a record.
    m_copyLast->setText(shellText("shell.menu.copy_last_dictation", "Copy Last Dictation"));
    const auto newest = h.newestDictation ? h.newestDictation() : NewestDictationRecordProvider::shared().newest();
    m_copyLast->setEnabled(newest.has_value());

    // 7 and 8: the meeting slot, with the hot key's hint after the title.
    const MenuMeetingState meeting = h.meetingState ? h.meetingState() : MenuMeetingState::idle;
    const auto hint = meetingShortcutHint(h.meetingShortcut ? h.meetingShortcut() : std::nullopt);
    auto withHint = [&](const QString& title) { return hint ? title + QStringLiteral("  ") + *hint : title; };
    const bool capturing = meeting == MenuMeetingState::recording || meeting == MenuMeetingState::paused;
    // The bar's row says what the meeting is doing while there is one: the idle bar's "Ready" would be wrong.
    const std::optional<QString> status = meetingStatus(meeting);
    if (status)
        m_hud->statusAction()->setText(*status);
    // One status row: the idle bar's "Ready" gives way to what the controller said last ("Pasted ✓").
    showRow(m_hud->statusAction(), !(legacy && !status && m_bar->model().state().is(BarState::Kind::idle)));
    m_stopMeeting->setText(withHint(shellText("shell.menu.stop_meeting", "Stop Meeting")));
    m_startMeeting->setText(withHint(shellText("shell.menu.start_meeting", "Start Meeting")));
    m_recordInPerson->setText(shellText("shell.menu.record_in_person", "Record in Person"));
    m_startNewMeeting->setText(shellText("shell.menu.start_new_meeting", "Start New Meeting"));
    showRow(m_stopMeeting, capturing);
    showRow(m_startMeeting, !capturing);
    showRow(m_recordInPerson, !capturing);
    showRow(m_startNewMeeting, meetingLive(meeting));
    m_stopMeeting->setEnabled(bool(h.stopMeeting));
    m_startMeeting->setEnabled(bool(h.startMeeting));
    m_recordInPerson->setEnabled(bool(h.startMeeting));
    m_startNewMeeting->setEnabled(bool(h.startNewMeeting));

    m_settings->setText(withKey(shellText("shell.menu.settings", "Settings…"), Qt::CTRL | Qt::Key_Comma));
    m_checkForUpdates->setText(shellText("shell.menu.check_for_updates", "Check for Updates…"));
    m_checkForUpdates->setEnabled(UpdaterModel::shared().canCheckForUpdates());
    m_quit->setText(withKey(shellText("shell.menu.quit", "Quit Tollvane"), Qt::CTRL | Qt::Key_Q));

    refreshLabel();

    m_inserted = Prefs::hudSurfaceMode() != HUDSurfaceMode::dockedOnly;
    m_tray->setVisible(m_inserted);
    // With a tray item the application outlives its closed window; without one, closing the window would
    // leave it running with no way back, so it quits.
    QGuiApplication::setQuitOnLastWindowClosed(!(m_inserted && QSystemTrayIcon::isSystemTrayAvailable()));
}

void MenuBarItem::refreshLabel()
{
    using Kind = CleanupHealth::State::Kind;
    const Kind health = CleanupHealthModel::shared().state().kind;
    // Failing cleanup wins over recording.
    const Label label = health == Kind::degraded || health == Kind::dead ? Label::warning
        : m_mirror.isRecording()                                         ? Label::waveform
                                                                         : Label::glyph;
    if (label == m_label && !m_tray->icon().isNull())
        return;
    m_label = label;
    if (label == Label::glyph) {
        QIcon glyph(QStringLiteral(":/app/QuonGlyph.svg"));
        glyph.setIsMask(true); // a template: the desktop tints it
        m_tray->setIcon(glyph);
    } else {
        m_tray->setIcon(drawnIcon(label));
    }
}

void MenuBarItem::copyLastDictation()
{
    auto& h = hooks();
    // Asked again at click time: the record may be gone since the menu opened.
    const auto newest = h.newestDictation ? h.newestDictation() : NewestDictationRecordProvider::shared().newest();
    if (!newest)
        return;
    const QString text
        = newest->cleanedText && !newest->cleanedText->isEmpty() ? *newest->cleanedText : newest->rawTranscript;
    const bool copied = h.copyText ? h.copyText(text) : Paster::shared().copyToClipboard(text);
    // The menu closes at once: the bar says whether the copy happened, with its mark, unless a dictation or a call
    // holds it now; the speech model's offer or download gives way (the offer comes back after the next dictation,
    // the download says its progress again once the notice has gone). A copy the desktop did not take is never
    // called done.
    const QString said = copied
        ? shellText("shell.menu.copied_last_dictation", "Last dictation copied: paste it with Ctrl+V")
        : QStringLiteral("Not copied: the desktop refused the clipboard.");
    MarrowbeckLog::write(QStringLiteral("menu: ") + said);
    using Kind = BarState::Kind;
    const BarState state = m_bar->model().state();
    if (!state.is(Kind::listening) && !state.is(Kind::transcribing) && !state.is(Kind::cleaning)
        && !state.is(Kind::meetingDetected))
        m_bar->set(copied ? BarState::captured() : BarState::attention(), said);
}

void MenuBarItem::showRow(QAction* row, bool shown) const
{
    // An open menu keeps its rows; it reads them again when it next opens.
    if (!m_menu->isVisible())
        row->setVisible(shown);
}

} // namespace tollvane
