#pragma once
#include "meetings/companion/views/MeetingCompanionAsker.h"

#include <QObject>
#include <QUuid>
#include <memory>

namespace tollvane {

// The companion window's state that is not the transcript: whether the vault is locked (the window then hides the
// meeting), whether the meeting's transcript is being polished for its note, and the Ask tab's thread of
// questions about the meeting with their answers. One per process; main thread.
class MeetingCompanionModel : public QObject {
    Q_OBJECT
public:
    // One question and what became of it: gated (a reason instead of an answer), pending, answered or failed.
    struct AskTurn {
        QUuid id;
        QString question;
        std::optional<QString> answer;
        bool failed = false;
        std::optional<QString> gatedReason;
        std::optional<QString> failureText;
        QList<TollvaneCloudAsk::Citation> citations;
        bool operator==(const AskTurn&) const = default;
    };
    // Where a question's transcript and notes come from; the default reads the meeting controller and the pad.
    struct Sources {
        std::function<void(std::function<void(QString transcript, QList<std::optional<double>> lineStarts)>)>
            liveTranscript;
        std::function<QString()> lastMeetingTranscript;
        std::function<QString()> padText;
        std::function<QString()> today;
    };

    static MeetingCompanionModel& shared();
    // A model of its own (tests); the application uses `shared`.
    explicit MeetingCompanionModel(QObject* parent = nullptr);
    ~MeetingCompanionModel() override;

    bool vaultLocked() const { return m_vaultLocked; }
    bool isPolishingTranscript() const { return m_polishing; }
    void setPolishingTranscript(bool polishing);
    // Reads the vault's lock state again; the vault's relock and resolve events call it.
    void refreshVaultLock();

    // Without an asker every question fails.
    void setAsker(std::unique_ptr<MeetingCompanionAsker> asker);
    void setSources(Sources sources);
    static Sources meetingSources();
    const QList<AskTurn>& askTurns() const { return m_askTurns; }
    bool isAsking() const { return m_isAsking; }
    // Asks one question about the meeting; returns at once, the thread shows what becomes of it.
    void ask(const QString& question);
    // Asks for a recap of the last part of the meeting.
    void whatDidIMiss();
    static QString whatDidIMissLabel();

signals:
    void vaultLockedChanged(bool locked);
    void polishingTranscriptChanged(bool polishing);
    void askTurnsChanged();
    void isAskingChanged(bool asking);

private:
    std::optional<QString> gatedReason() const;
    QString effectiveProvider() const;
    QUuid appendTurn(const QString& question);
    void setAsking(bool asking);
    void askOnCloud(const QString& question, const QString& label, std::optional<int> recentTurns);
    void askLocally(const QString& label, const QString& question, const QString& transcript);
    void settle(const QUuid& id, const std::optional<QString>& answer);
    void currentTranscript(std::function<void(QString)> done);
    void transcriptWithStarts(std::function<void(QString, QList<std::optional<double>>)> done);
    AskTurn* turn(const QUuid& id);

    bool m_vaultLocked = false;
    bool m_polishing = false;
    QList<AskTurn> m_askTurns;
    bool m_isAsking = false;
    std::unique_ptr<MeetingCompanionAsker> m_asker;
    Sources m_sources;
};

} // namespace tollvane
