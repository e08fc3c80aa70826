#pragma once
#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace tollvane {

// The recovered meeting the main window's banner offers: the newest note a recovery wrote this run, until the user
// opens it or dismisses the banner. Offers come from the recovery's threads; the model lives on the main thread.
class RecoveredMeetingBannerModel : public QObject {
    Q_OBJECT
public:
    struct Offer {
        QString sessionID;
        QString notePath;
        // The application quit while the meeting ran; false for a meeting that ended but whose note could not be
        // written then (a full disk), which the banner does not call a quit.
        bool quitDuringMeeting = true;
        bool operator==(const Offer&) const = default;
    };

    static RecoveredMeetingBannerModel& shared();
    // How a note is opened in the main window; the application installs its open-file routing.
    static void setOpenFileHook(std::function<void(const QString& path)> hook);

    const std::optional<Offer>& pending() const { return m_pending; }
    // Any thread: the offer reaches the model on its own thread.
    void offer(const Offer& offer);
    void openNote();
    void dismiss();

    // What follows every note a recovery writes for a meeting: the user's hook hears of it and the banner offers it.
    static void noteWritten(const QString& sessionID, const QDateTime& when, const QString& transcript,
        const QString& notePath, bool structured, bool quitDuringMeeting = true);

signals:
    void changed();

private:
    RecoveredMeetingBannerModel() = default;
    std::optional<Offer> m_pending;
};

} // namespace tollvane
