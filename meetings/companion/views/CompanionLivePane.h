#pragma once
#include "meetings/attribution/MeetingLiveOrder.h"
#include "meetings/attribution/TranscriptTurns.h"
#include "meetings/companion/CompanionRowsPlan.h"
#include "meetings/session/MeetingSession.h"
#include "platform/audio/AudioDevices.h"

#include <QWidget>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QToolButton;

namespace tollvane {

class CompanionTranscriptRowsModel;
class CompanionTranscriptRowsView;

// The Live tab: the recorder's live transcript as rows with their tail, a one-time banner, a search that keeps
// whole paragraphs, "Listening…" while nothing was said yet, following the newest line until the user scrolls up,
// and copying. One refresh reads the recorder at a time: a tick that comes while one is still out is skipped, so
// an older snapshot never lands after a newer one.
class CompanionLivePane : public QWidget {
    Q_OBJECT
public:
    struct Snapshot {
        QString transcript;
        QString provisional;
        std::optional<uint32_t> micDeviceID;
        QList<std::optional<double>> lineStartSeconds;
        std::optional<std::vector<AudioDeviceIdentity>> devices; // when the refresh asked for them
    };
    struct Inputs {
        std::function<MeetingState()> state;
        std::function<QString()> lastTranscript;
        // Reads the recorder (and the device list when asked) off the main thread and answers on it.
        std::function<void(bool withDevices, std::function<void(Snapshot)> done)> readSnapshot;
        std::function<bool()> reduceMotion;
        std::function<qint64()> clockMs; // the rows' wave clock; default: monotonic
        std::function<bool()> locked; // the vault is locked: nothing of the meeting is read or shown
        int refreshIntervalMs = 1000; // 0: only explicit refreshes (tests)
        // Off: every snapshot is read whole and every row planned afresh (the append path is checked against it).
        bool incremental = true;
    };
    explicit CompanionLivePane(Inputs inputs, QWidget* parent = nullptr);
    // The application's inputs: the shared controller, its recorder and the audio server's microphones.
    static Inputs sharedInputs();

    void setDark(bool dark);
    // Starts one refresh unless one is still out.
    void refresh();
    bool refreshInFlight() const { return m_inFlight; }
    int refreshesSkipped() const { return m_skipped; }
    // The vault locked: everything of the meeting goes until the next snapshot.
    void clear();

    const QString& liveTranscriptText() const { return m_liveText; }
    const MeetingLiveOrder::State& liveOrder() const { return m_order; }
    const QList<TranscriptTurn>& turns() const { return m_parser.lineTurns(); }
    const QString& provisionalPreviewText() const { return m_provisional; }
    std::optional<QString> tailProvisionalPreview() const;
    std::optional<uint32_t> liveMicDeviceID() const { return m_micDeviceID; }
    const std::vector<AudioDeviceIdentity>& liveInputDevices() const { return m_devices; }
    CompanionTranscriptRowsModel* rows() const { return m_model; }
    CompanionTranscriptRowsView* rowsView() const { return m_rowsView; }
    bool scrolledUp() const { return m_scrolledUp; }
    void scrollToLatest();
    // Brings the run holding the line of this moment to the top and stops following; false (nothing changes)
    // when no shown line has a start.
    bool jumpTranscript(double seconds);
    void setSearchVisible(bool visible);
    void setSearch(const QString& query);
    QString copyText() const;
    void copyTranscript();
    // The tab bar's search and copy buttons, placed there by the window while this tab is in front.
    QWidget* tabBarControls() const { return m_tabControls; }

signals:
    void devicesChanged();
    void micDeviceChanged();
    void refreshed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply(const Snapshot& snapshot);
    struct Shown {
        QStringList lines;
        QList<int> keys;
        QList<std::optional<double>> starts;
    };
    Shown shownLines() const;
    Shown shownLines(const QStringList& texts) const;
    // Shows the lines; those before `changedFrom` are the ones shown last time.
    void show_(qsizetype changedFrom = std::numeric_limits<qsizetype>::max());
    void restyle();
    // "Scroll to latest" in the list's bottom trailing corner.
    void placeLatest();
    Inputs m_in;
    bool m_dark = false;
    bool m_inFlight = false;
    int m_skipped = 0;
    QString m_liveText;
    MeetingLiveOrder::State m_order;
    // The order's lines are the last snapshot's lines as they stand: the next snapshot may go on from its last line.
    bool m_orderAligned = false;
    IncrementalTurnParser m_parser;
    int m_lastLoggedTurnCount = 0;
    bool m_tailIsLive = false;
    QString m_provisional;
    std::optional<uint32_t> m_micDeviceID;
    std::vector<AudioDeviceIdentity> m_devices;
    int m_deviceTick = 0;
    QString m_search;
    bool m_scrolledUp = false;
    std::optional<MeetingTranscriptScroll::ContentSignature> m_signature;
    bool m_rowsHaveEveryLine = false; // the rows were last given every line (no query)
    // The shown lines but the last and their hash, kept so a refresh hashes only what it added.
    QStringList m_hashedLines;
    quint64 m_hashedState = MeetingTranscriptScroll::hashBasis;
    QList<quint64> m_hashStates; // the hash before each of the last hashed lines
    QWidget* m_banner = nullptr;
    QLabel* m_bannerText = nullptr;
    QToolButton* m_bannerClose = nullptr;
    QWidget* m_searchRow = nullptr;
    QLineEdit* m_searchField = nullptr;
    QLabel* m_matchCount = nullptr;
    QLabel* m_empty = nullptr;
    CompanionTranscriptRowsModel* m_model = nullptr;
    CompanionTranscriptRowsView* m_rowsView = nullptr;
    QToolButton* m_latest = nullptr;
    QWidget* m_tabControls = nullptr;
    QToolButton* m_searchButton = nullptr;
    QToolButton* m_copyButton = nullptr;
};

} // namespace tollvane
