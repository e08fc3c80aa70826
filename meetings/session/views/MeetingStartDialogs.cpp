#include "meetings/session/views/MeetingStartDialogs.h"

#include "design/L10n.h"
#include "meetings/session/MeetingConsentPlan.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"

#include "platform/wayland/WaylandConnection.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QWindow>

#include <memory>

namespace tollvane {

namespace {

QString indicatorText(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("MeetingIndicator"), QString::fromUtf8(english));
}

// Whether the desktop leaves our windows' frames to Qt (a Wayland compositor without server-side decorations, as
// GNOME's): Qt's own frame has minimise and maximise, which no dialog has.
bool framesLeftToQt()
{
    static const bool left = [] {
        if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
            return false;
        QString error;
        const std::unique_ptr<WaylandConnection> connection = WaylandConnection::open(&error);
        return connection && connection->offered("zxdg_decoration_manager_v1").name == 0;
    }();
    return left;
}

// The start and quit alerts. Where Qt would frame them itself they go without that frame, as a desktop's own
// alerts do: their own edge, and a drag anywhere on them moves them.
class AlertBox final : public QMessageBox {
public:
    AlertBox()
    {
        if (framesLeftToQt())
            setWindowFlag(Qt::FramelessWindowHint);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QMessageBox::paintEvent(event);
        if (!windowFlags().testFlag(Qt::FramelessWindowHint))
            return;
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (windowFlags().testFlag(Qt::FramelessWindowHint) && event->button() == Qt::LeftButton && windowHandle()
            && windowHandle()->startSystemMove())
            return;
        QMessageBox::mousePressEvent(event);
    }
};

// QMessageBox has no accessory slot: the widget joins its grid under the texts and above the buttons.
void addUnderTexts(QMessageBox& box, QWidget* accessory)
{
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    auto* buttons = box.findChild<QDialogButtonBox*>();
    const int at = grid && buttons ? grid->indexOf(buttons) : -1;
    if (at < 0) {
        if (grid)
            grid->addWidget(accessory, grid->rowCount(), 1, 1, grid->columnCount() - 1);
        return;
    }
    int row = 0;
    int column = 0;
    int rowSpan = 0;
    int columnSpan = 0;
    grid->getItemPosition(at, &row, &column, &rowSpan, &columnSpan);
    grid->removeWidget(buttons);
    grid->addWidget(accessory, row, 1, 1, grid->columnCount() - 1, Qt::AlignLeft);
    grid->addWidget(buttons, grid->rowCount(), column, rowSpan, columnSpan);
}

// The alert comes to the front even when another application is active: the user just asked for it.
int runInFront(QMessageBox& box, const std::function<QPalette()>& palette,
    const std::function<void(QMessageBox&)>& aboutToRun, QWidget* accessory = nullptr)
{
    if (palette)
        box.setPalette(palette());
    const QIcon icon = QApplication::windowIcon();
    // Setting the icon lays the alert out anew, so the accessory joins after it.
    if (!icon.isNull())
        box.setIconPixmap(icon.pixmap(64, 64));
    if (accessory)
        addUnderTexts(box, accessory);
    // A message box sizes itself to its longest word; the notices read better on wider lines.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(380, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
            grid->columnCount());
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.show();
    box.raise();
    box.activateWindow();
    if (aboutToRun)
        aboutToRun(box);
    return box.exec();
}

} // namespace

MeetingConsentPresenter::MeetingConsentPresenter(ConsentEvidenceLog evidenceLog)
    : m_evidenceLog(std::move(evidenceLog))
{
}

MeetingStartChoice MeetingConsentPresenter::confirmManualStart(const MeetingConsentRequest& request)
{
    const MeetingConsentPlan::Plan plan = MeetingConsentPlan::plan(Prefs::hasSeenMeetingConsentNotice());
    const vaultcrypto::VaultLockState state = lockState ? lockState() : vaultcrypto::VaultCryptoSession::current();
    QString body = MeetingConsentPlan::body(plan, request.mode);
    if (state.kind() == vaultcrypto::VaultLockState::Case::locked)
        body += QStringLiteral("\n\n") + MeetingConsentPlan::lockedVaultNotice();

    AlertBox box;
    box.setWindowTitle(MeetingConsentPlan::title(plan));
    box.setText(MeetingConsentPlan::title(plan));
    box.setInformativeText(body);
    QPushButton* startButton = box.addButton(MeetingConsentPlan::startButton(), QMessageBox::AcceptRole);
    box.addButton(MeetingConsentPlan::cancelButton(), QMessageBox::RejectRole);
    box.setDefaultButton(startButton);
    QWidget* picker = templatePicker.make ? templatePicker.make(request.preselectID) : nullptr;
    if (picker)
        picker->setParent(&box);
    runInFront(box, palette, aboutToRun, picker);

    if (box.clickedButton() != startButton) {
        record(request.surface, request.sessionID, false);
        return {false, std::nullopt};
    }
    UserDefaults::standard().set(QLatin1String(PrefsKey::hasSeenMeetingConsentNotice), true);
    record(request.surface, request.sessionID, true);
    return {true, picker && templatePicker.selectedID ? templatePicker.selectedID(picker) : std::nullopt};
}

void MeetingConsentPresenter::record(ConsentSurface surface, const QString& sessionID, bool proceeded) const
{
    // A failed write leaves the decision in force; the log says why.
    m_evidenceLog.append(ConsentEvidenceRecord::make(sessionID, surface, proceeded));
}

bool MeetingStartConflictPresenter::confirmEndCurrentAndStartNew(
    const std::function<QPalette()>& palette, const std::function<void(QMessageBox&)>& aboutToRun)
{
    AlertBox box;
    const QString title = indicatorText("meeting_conflict.title", "A meeting is already being captured");
    box.setWindowTitle(title);
    box.setText(title);
    box.setInformativeText(indicatorText("meeting_conflict.body",
        "Only one meeting can be captured at a time. End the current one and start the new one, or keep the current "
        "one going."));
    QPushButton* endButton = box.addButton(
        indicatorText("meeting_conflict.end_and_start_button", "End Meeting and Start New"), QMessageBox::AcceptRole);
    QPushButton* cancel
        = box.addButton(indicatorText("meeting_conflict.cancel_button", "Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    runInFront(box, palette, aboutToRun);
    return box.clickedButton() == endButton;
}

MeetingQuitPresenter::Answer MeetingQuitPresenter::ask(
    MeetingState state, const std::function<QPalette()>& palette, const std::function<void(QMessageBox&)>& aboutToRun)
{
    const bool capturing = state == MeetingState::recording || state == MeetingState::paused;
    AlertBox box;
    const QString title = capturing
        ? indicatorText("meeting_quit.recording_title", "A meeting is being recorded")
        : indicatorText("meeting_quit.saving_title", "Tollvane is writing your meeting note");
    box.setWindowTitle(title);
    box.setText(title);
    box.setInformativeText(capturing
            ? indicatorText("meeting_quit.recording_body",
                "Stop the meeting and save its note before Tollvane quits, or quit now: what was recorded becomes a "
                "note the next time Tollvane starts.")
            : indicatorText("meeting_quit.saving_body",
                "Quit once the note is saved, or quit now: the transcript becomes a note the next time Tollvane "
                "starts."));
    QPushButton* save = box.addButton(capturing ? indicatorText("meeting_quit.save_button", "Save and Quit")
                                                : indicatorText("meeting_quit.when_saved_button", "Quit When Saved"),
        QMessageBox::AcceptRole);
    QPushButton* now
        = box.addButton(indicatorText("meeting_quit.quit_now_button", "Quit Now"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(indicatorText("meeting_quit.cancel_button", "Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    runInFront(box, palette, aboutToRun);
    if (box.clickedButton() == save)
        return Answer::saveThenQuit;
    if (box.clickedButton() == now)
        return Answer::quitNow;
    return Answer::keepRunning;
}

} // namespace tollvane
