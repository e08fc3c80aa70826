#include "meetings/companion/views/MeetingCompanionModel.h"

#include "cleanup/claude/ClaudeCleaner.h"
#include "design/L10n.h"
#include "meetings/attribution/MeetingLiveCleanup.h"
#include "meetings/attribution/TranscriptTurns.h"
#include "meetings/companion/MeetingAskWindow.h"
#include "meetings/scratch/MeetingScratchPadRegistry.h"
#include "meetings/session/MeetingController.h"

#include <QDateTime>
#include <QPointer>

namespace tollvane {

namespace {

QString companionText(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("MeetingCompanion"), QString::fromUtf8(english));
}

const QString& recapQuestion()
{
    static const QString text = QStringLiteral(
        "Summarize what was just discussed in the last few minutes of this meeting. Give 2 to 3 tight bullet points "
        "covering the key points, any decisions, and anything I should be aware of. Keep each bullet short.");
    return text;
}

constexpr int recapTurns = 12;

} // namespace

MeetingCompanionModel::Sources MeetingCompanionModel::meetingSources()
{
    MeetingCompanionModel::Sources sources;
    sources.liveTranscript = [](auto done) {
        MeetingController* controller = MeetingController::shared();
        if (!controller)
            return done(QString(), {});
        controller->liveTranscriptWithStarts([done = std::move(done)](const MeetingController::LiveTranscript& live) {
            done(live.transcript, live.lineStartSeconds);
        });
    };
    sources.lastMeetingTranscript = [] {
        MeetingController* controller = MeetingController::shared();
        return controller ? controller->lastMeetingTranscript() : QString();
    };
    sources.padText = [] {
        MeetingScratchPadRegistry* pad = MeetingScratchPadRegistry::shared();
        return pad ? pad->effectiveText() : QString();
    };
    sources.today = [] { return ClaudeCleaner::todayString(QDateTime::currentDateTime()); };
    return sources;
}

MeetingCompanionModel::~MeetingCompanionModel() = default;

QString MeetingCompanionModel::whatDidIMissLabel()
{
    return companionText("meeting_companion.ask_what_did_i_miss", "What did I miss?");
}

void MeetingCompanionModel::setAsker(std::unique_ptr<MeetingCompanionAsker> asker)
{
    m_asker = std::move(asker);
}

void MeetingCompanionModel::setSources(Sources sources)
{
    m_sources = std::move(sources);
}

QString MeetingCompanionModel::effectiveProvider() const
{
    return m_asker ? m_asker->effectiveProvider() : QString();
}

std::optional<QString> MeetingCompanionModel::gatedReason() const
{
    switch (m_asker ? m_asker->availability() : MeetingCompanionAsker::Gate::providerNotCloud) {
    case MeetingCompanionAsker::Gate::available:
        return std::nullopt;
    case MeetingCompanionAsker::Gate::cleanupDisabled:
        return companionText(
            "meeting_companion.ask_gated_cleanup_disabled", "Turn cleanup on in Settings to ask about your meeting.");
    case MeetingCompanionAsker::Gate::providerNotCloud:
        break;
    }
    return companionText("meeting_companion.ask_gated_provider_not_cloud",
        "Asking needs a cleanup provider that can answer. Check your provider in Settings.");
}

MeetingCompanionModel::AskTurn* MeetingCompanionModel::turn(const QUuid& id)
{
    for (AskTurn& t : m_askTurns)
        if (t.id == id)
            return &t;
    return nullptr;
}

QUuid MeetingCompanionModel::appendTurn(const QString& question)
{
    AskTurn t;
    t.id = QUuid::createUuid();
    t.question = question;
    m_askTurns.append(t);
    emit askTurnsChanged();
    return t.id;
}

void MeetingCompanionModel::setAsking(bool asking)
{
    if (asking == m_isAsking)
        return;
    m_isAsking = asking;
    emit isAskingChanged(asking);
}

void MeetingCompanionModel::ask(const QString& question)
{
    const QString trimmed = question.trimmed();
    if (trimmed.isEmpty())
        return;
    if (const std::optional<QString> reason = gatedReason()) {
        appendTurn(trimmed);
        m_askTurns.last().gatedReason = reason;
        emit askTurnsChanged();
        return;
    }
    if (effectiveProvider() == QLatin1String("tollvane"))
        return askOnCloud(trimmed, trimmed, std::nullopt);
    QPointer<MeetingCompanionModel> self(this);
    currentTranscript([self, trimmed](const QString& transcript) {
        if (!self)
            return;
        const QList<TranscriptTurn> turns = TranscriptTurns::parse(transcript);
        const QString text = turns.isEmpty()
            ? transcript
            : TranscriptTurns::plainText(MeetingAskWindow::fit(turns, MeetingAskWindow::budgetChars));
        self->askLocally(trimmed, trimmed, text);
    });
}

void MeetingCompanionModel::whatDidIMiss()
{
    const QString label = whatDidIMissLabel();
    if (const std::optional<QString> reason = gatedReason()) {
        appendTurn(label);
        m_askTurns.last().gatedReason = reason;
        emit askTurnsChanged();
        return;
    }
    if (effectiveProvider() == QLatin1String("tollvane"))
        return askOnCloud(recapQuestion(), label, recapTurns);
    QPointer<MeetingCompanionModel> self(this);
    currentTranscript([self, label](const QString& transcript) {
        if (!self || transcript.isEmpty())
            return;
        const QList<TranscriptTurn> turns = TranscriptTurns::parse(transcript);
        self->askLocally(label, recapQuestion(),
            MeetingWhatDidIMiss::recentTranscriptText(turns.mid(std::max<qsizetype>(0, turns.size() - recapTurns))));
    });
}

void MeetingCompanionModel::askLocally(const QString& label, const QString& question, const QString& transcript)
{
    const QString notes = m_sources.padText ? m_sources.padText() : QString();
    const QUuid id = appendTurn(label);
    setAsking(true);
    const QString system = m_asker->systemPrompt(transcript);
    const QString user = m_asker->userMessage(question, notes);
    QPointer<MeetingCompanionModel> self(this);
    m_asker->complete(system, user, [self, id](const std::optional<QString>& answer) {
        if (!self)
            return;
        self->settle(id, answer);
        self->setAsking(false);
    });
}

void MeetingCompanionModel::settle(const QUuid& id, const std::optional<QString>& answer)
{
    AskTurn* t = turn(id);
    if (!t)
        return;
    t->answer = answer;
    t->failed = !answer.has_value();
    emit askTurnsChanged();
}

void MeetingCompanionModel::askOnCloud(const QString& question, const QString& label, std::optional<int> recentTurns)
{
    const QUuid id = appendTurn(label);
    setAsking(true);
    QPointer<MeetingCompanionModel> self(this);
    transcriptWithStarts([self, id, question, recentTurns](
                             const QString& transcript, const QList<std::optional<double>>& lineStarts) {
        if (!self)
            return;
        const QString notes = self->m_sources.padText ? self->m_sources.padText() : QString();
        const QString today = self->m_sources.today ? self->m_sources.today() : QString();
        TollvaneCloudAsk::ask(
            question, transcript, lineStarts, notes, today, self->m_asker->cloudSend(),
            [self, id](const TollvaneCloudAsk::Outcome& outcome) {
                if (!self)
                    return;
                if (AskTurn* t = self->turn(id)) {
                    if (const auto* failure = std::get_if<TollvaneCloudAsk::Failure>(&outcome)) {
                        t->failed = true;
                        t->failureText = TollvaneCloudAsk::failureText(*failure);
                    } else if (const auto* answered = std::get_if<TollvaneCloudAsk::Answered>(&outcome)) {
                        t->answer = answered->text;
                        t->citations = answered->citations;
                    } else {
                        t->answer = L10n::string(QStringLiteral("library.meeting_companion.ask_cloud.not_covered"),
                            QStringLiteral("Library"), QStringLiteral("The transcript does not cover this."));
                    }
                    emit self->askTurnsChanged();
                }
                self->setAsking(false);
            },
            recentTurns);
    });
}

void MeetingCompanionModel::currentTranscript(std::function<void(QString)> done)
{
    transcriptWithStarts([done = std::move(done)](const QString& transcript, const QList<std::optional<double>>&) {
        done(transcript);
    });
}

void MeetingCompanionModel::transcriptWithStarts(std::function<void(QString, QList<std::optional<double>>)> done)
{
    if (!m_sources.liveTranscript)
        return done(QString(), {});
    QPointer<MeetingCompanionModel> self(this);
    m_sources.liveTranscript(
        [self, done = std::move(done)](const QString& transcript, const QList<std::optional<double>>& starts) {
            if (!self)
                return;
            if (!transcript.isEmpty())
                return done(transcript, starts);
            done(self->m_sources.lastMeetingTranscript ? self->m_sources.lastMeetingTranscript() : QString(), {});
        });
}

} // namespace tollvane
