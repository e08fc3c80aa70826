#include "meetings/companion/views/CompanionLivePane.h"

#include "design/L10n.h"
#include "diagnostics/MarrowbeckLog.h"
#include "dictation/bar/views/BarPaint.h"
#include "foundation/OffMainThread.h"
#include "meetings/attribution/MeetingTurnOrder.h"
#include "meetings/attribution/TranscriptBlocks.h"
#include "meetings/companion/CompanionPalette.h"
#include "meetings/companion/CompanionTranscriptRowParse.h"
#include "meetings/companion/CompanionTranscriptSearch.h"
#include "meetings/companion/views/CompanionTranscriptRows.h"
#include "meetings/companion/views/MeetingCompanionModel.h"
#include "meetings/finalize/TollvaneCloudAsk.h"
#include "meetings/recorder/MeetingRecorder.h"
#include "meetings/session/MeetingController.h"
#include "platform/audio/PulseAudioDevices.h"
#include "platform/pasteboard/Pasteboard.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace tollvane {

namespace {

QString companionText(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("MeetingCompanion"), QString::fromUtf8(english));
}

QString cssOf(const QString& role)
{
    const CompanionPalette::Rgba c = CompanionPalette::color(role);
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha)).name(QColor::HexArgb);
}

} // namespace

CompanionLivePane::Inputs CompanionLivePane::sharedInputs()
{
    Inputs in;
    in.state = [] {
        MeetingController* c = MeetingController::shared();
        return c ? c->state() : MeetingState::idle;
    };
    in.lastTranscript = [] {
        MeetingController* c = MeetingController::shared();
        return c ? c->lastMeetingTranscript() : QString();
    };
    // The recorder's read waits on its queue and the device list on the audio server: both off the main thread.
    auto devices = std::make_shared<std::unique_ptr<PulseAudioDevices>>();
    in.readSnapshot = [devices](bool withDevices, std::function<void(Snapshot)> done) {
        MeetingController* c = MeetingController::shared();
        if (!c) {
            done({});
            return;
        }
        MeetingRecorder* recorder = &c->recorder();
        QPointer<MeetingController> guard(c);
        OffMainThread::onPool<Snapshot>(
            c,
            [recorder, withDevices, devices] {
                const MeetingRecorder::LiveDisplaySnapshot live = recorder->liveDisplaySnapshot();
                Snapshot s {live.transcript, live.provisional, live.micDeviceID, live.lineStartSeconds, std::nullopt};
                if (withDevices) {
                    static QMutex lock;
                    QMutexLocker locked(&lock);
                    if (!*devices)
                        *devices = std::make_unique<PulseAudioDevices>();
                    s.devices = (*devices)->inputDevices();
                }
                return s;
            },
            std::move(done));
    };
    in.locked = [] { return MeetingCompanionModel::shared().vaultLocked(); };
    return in;
}

CompanionLivePane::CompanionLivePane(Inputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_in(std::move(inputs))
{
    setObjectName(QStringLiteral("companionLivePane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    m_banner = new QWidget(this);
    m_banner->setObjectName(QStringLiteral("companionTranscriptBanner"));
    m_banner->setAttribute(Qt::WA_StyledBackground, true);
    auto* bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(10, 8, 10, 8);
    bannerRow->setSpacing(8);
    auto* sparkles = new QLabel(QStringLiteral("✦"), m_banner);
    sparkles->setObjectName(QStringLiteral("bannerSparkles"));
    m_bannerText = new QLabel(companionText("meeting_companion.transcript_improve_banner",
                                  "After the meeting, we'll improve the transcript and label speakers."),
        m_banner);
    m_bannerText->setWordWrap(true);
    m_bannerText->setFont(BarPaint::font(11, QFont::Normal));
    m_bannerClose = new QToolButton(m_banner);
    m_bannerClose->setText(QStringLiteral("✕"));
    m_bannerClose->setAutoRaise(true);
    m_bannerClose->setFixedSize(20, 20);
    m_bannerClose->setCursor(Qt::PointingHandCursor);
    m_bannerClose->setAccessibleName(companionText("meeting_companion.transcript_banner_dismiss", "Dismiss"));
    bannerRow->addWidget(sparkles);
    bannerRow->addWidget(m_bannerText, 1);
    bannerRow->addSpacing(8);
    bannerRow->addWidget(m_bannerClose);
    column->addWidget(m_banner);
    connect(m_bannerClose, &QToolButton::clicked, m_banner, &QWidget::hide);

    m_searchRow = new QWidget(this);
    auto* searchRow = new QHBoxLayout(m_searchRow);
    searchRow->setContentsMargins(0, 0, 0, 0);
    searchRow->setSpacing(8);
    auto* field = new QWidget(m_searchRow);
    field->setObjectName(QStringLiteral("companionSearchBox"));
    field->setAttribute(Qt::WA_StyledBackground, true);
    auto* fieldRow = new QHBoxLayout(field);
    fieldRow->setContentsMargins(8, 4, 8, 4);
    fieldRow->setSpacing(4);
    auto* glass = new QLabel(QStringLiteral("⌕"), field);
    glass->setObjectName(QStringLiteral("searchGlass"));
    m_searchField = new QLineEdit(field);
    m_searchField->setObjectName(QStringLiteral("companionTranscriptSearch"));
    m_searchField->setPlaceholderText(tr("Search transcript"));
    m_searchField->setFrame(false);
    m_searchField->setFont(BarPaint::font(12, QFont::Medium));
    fieldRow->addWidget(glass);
    fieldRow->addWidget(m_searchField, 1);
    m_matchCount = new QLabel(m_searchRow);
    m_matchCount->setObjectName(QStringLiteral("companionMatchCount"));
    m_matchCount->setFont(BarPaint::font(11, QFont::Normal));
    searchRow->addWidget(field, 1);
    searchRow->addWidget(m_matchCount);
    m_searchRow->setVisible(false);
    column->addWidget(m_searchRow);
    connect(m_searchField, &QLineEdit::textChanged, this, &CompanionLivePane::setSearch);

    m_empty = new QLabel(this);
    m_empty->setObjectName(QStringLiteral("companionTranscriptEmpty"));
    m_empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_empty->setContentsMargins(0, 16, 0, 0);
    m_empty->setFont(BarPaint::font(11, QFont::Normal));
    column->addWidget(m_empty);

    m_model = new CompanionTranscriptRowsModel(m_in.clockMs, this);
    m_rowsView = new CompanionTranscriptRowsView(m_model, this);
    m_rowsView->viewport()->installEventFilter(this);
    column->addWidget(m_rowsView, 1);

    m_latest = new QToolButton(m_rowsView);
    m_latest->setObjectName(QStringLiteral("companionScrollToLatest"));
    m_latest->setText(QStringLiteral("↓"));
    m_latest->setFixedSize(28, 28);
    m_latest->setCursor(Qt::PointingHandCursor);
    m_latest->setAccessibleName(companionText("meeting_companion.transcript_scroll_to_latest", "Scroll to latest"));
    m_latest->setToolTip(m_latest->accessibleName());
    m_latest->hide();
    connect(m_latest, &QToolButton::clicked, this, &CompanionLivePane::scrollToLatest);
    // A drag of the scroll bar upward suspends following as a wheel does.
    connect(m_rowsView->verticalScrollBar(), &QScrollBar::sliderMoved, this, [this](int value) {
        if (value < m_rowsView->verticalScrollBar()->maximum() - 8 && !m_scrolledUp) {
            m_scrolledUp = true;
            show_();
        }
    });

    m_tabControls = new QWidget(this);
    m_tabControls->setObjectName(QStringLiteral("companionLiveTabControls"));
    auto* controls = new QHBoxLayout(m_tabControls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(4);
    m_searchButton = new QToolButton(m_tabControls);
    m_searchButton->setObjectName(QStringLiteral("companionSearchButton"));
    m_searchButton->setText(QStringLiteral("⌕"));
    m_searchButton->setAutoRaise(true);
    m_searchButton->setFixedSize(24, 24);
    m_searchButton->setCursor(Qt::PointingHandCursor);
    m_searchButton->setAccessibleName(companionText("meeting_companion.transcript_search", "Search transcript"));
    m_copyButton = new QToolButton(m_tabControls);
    m_copyButton->setObjectName(QStringLiteral("companionCopyButton"));
    m_copyButton->setText(QStringLiteral("\u2750"));
    m_copyButton->setAutoRaise(true);
    m_copyButton->setFixedSize(24, 24);
    m_copyButton->setCursor(Qt::PointingHandCursor);
    m_copyButton->setAccessibleName(companionText("meeting_companion.transcript_copy", "Copy transcript"));
    controls->addWidget(m_searchButton);
    controls->addWidget(m_copyButton);
    connect(m_searchButton, &QToolButton::clicked, this, [this] { setSearchVisible(m_searchRow->isHidden()); });
    connect(m_copyButton, &QToolButton::clicked, this, &CompanionLivePane::copyTranscript);
    restyle();
    show_();
    if (m_in.refreshIntervalMs > 0) {
        auto* timer = new QTimer(this);
        timer->setInterval(m_in.refreshIntervalMs);
        connect(timer, &QTimer::timeout, this, &CompanionLivePane::refresh);
        timer->start();
        QTimer::singleShot(0, this, &CompanionLivePane::refresh);
    }
    connect(&MeetingCompanionModel::shared(), &MeetingCompanionModel::vaultLockedChanged, this, [this](bool locked) {
        if (locked)
            clear();
        else
            refresh();
    });
}

void CompanionLivePane::setDark(bool dark)
{
    m_dark = dark;
    restyle();
}

void CompanionLivePane::restyle()
{
    const CompanionPalette& p = CompanionPalette::forScheme(m_dark);
    setStyleSheet(QStringLiteral("#companionTranscriptBanner { background: %1; border-radius: 8px; }"
                                 "#companionTranscriptBanner QLabel { color: %2; background: transparent; }"
                                 "#bannerSparkles, #searchGlass { color: %3; }"
                                 "QToolButton { color: %2; border: none; background: transparent; }"
                                 "#companionSearchBox { border: 1px solid %4; border-radius: 6px; }"
                                 "QLineEdit { color: %5; background: transparent; border: none; }"
                                 "#companionMatchCount, #companionTranscriptEmpty { color: %2; }"
                                 "#companionScrollToLatest { color: %6; background: %5; border-radius: 14px; "
                                 "font-weight: bold; }")
                      .arg(cssOf(p.plate), cssOf(p.soft), cssOf(p.faint), cssOf(p.hair), cssOf(p.ink), cssOf(p.canvas)));
    m_tabControls->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; background: transparent; "
                                                "font-size: 14px; } QToolButton:disabled { color: %2; }")
                                     .arg(cssOf(p.soft), cssOf(p.faint)));
    m_rowsView->setRowStyle(CompanionRowStyle::forScheme(m_dark), m_dark);
}

void CompanionLivePane::refresh()
{
    if (m_in.locked && m_in.locked())
        return;
    if (m_inFlight) {
        ++m_skipped;
        return;
    }
    const MeetingState state = m_in.state ? m_in.state() : MeetingState::idle;
    const bool live = state == MeetingState::recording || state == MeetingState::paused;
    if (live != m_tailIsLive) {
        m_tailIsLive = live;
        show_();
    }
    if (!live) {
        const QString last = m_in.lastTranscript ? m_in.lastTranscript() : QString();
        if (last.isEmpty()) {
            show_();
            return;
        }
        apply({last, QString(), std::nullopt, {}, std::nullopt});
        return;
    }
    if (!m_in.readSnapshot)
        return;
    const bool withDevices = m_devices.empty() || (m_deviceTick + 1) % 10 == 0;
    m_inFlight = true;
    QPointer<CompanionLivePane> guard(this);
    m_in.readSnapshot(withDevices, [guard](Snapshot snapshot) {
        if (!guard)
            return;
        guard->m_inFlight = false;
        guard->apply(snapshot);
    });
}

void CompanionLivePane::apply(const Snapshot& snapshot)
{
    if (snapshot.micDeviceID != m_micDeviceID) {
        m_micDeviceID = snapshot.micDeviceID;
        emit micDeviceChanged();
    }
    ++m_deviceTick;
    if (snapshot.devices && *snapshot.devices != m_devices) {
        m_devices = *snapshot.devices;
        emit devicesChanged();
    }
    if (snapshot.transcript != m_liveText) {
        m_liveText = snapshot.transcript;
        m_order = MeetingLiveOrder::update(m_order, snapshot.transcript, snapshot.lineStartSeconds);
        m_turns = m_parser.parse(m_order.texts().join(QLatin1Char('\n')));
        for (const MeetingTurnObservability::NewTurnEvent& e :
            MeetingTurnObservability::newTurns(m_lastLoggedTurnCount, m_turns))
            MarrowbeckLog::write(QStringLiteral("meeting: new turn (%1) - %2 chars")
                                     .arg(e.speaker == TranscriptSpeaker::me ? QStringLiteral("Me") : QStringLiteral("Them"))
                                     .arg(e.charCount));
        m_lastLoggedTurnCount = int(m_turns.size());
        m_provisional = snapshot.provisional;
    }
    show_();
    emit refreshed();
}

std::optional<QString> CompanionLivePane::tailProvisionalPreview() const
{
    return m_tailIsLive ? std::optional<QString>(m_provisional) : std::nullopt;
}

CompanionLivePane::Shown CompanionLivePane::shownLines() const
{
    return shownLines(m_order.texts());
}

CompanionLivePane::Shown CompanionLivePane::shownLines(const QStringList& texts) const
{
    const QList<int> indices = CompanionTranscriptSearch::filterIndices(texts, m_search);
    Shown shown;
    const QList<int> allKeys = m_order.keys();
    const QList<std::optional<double>> allStarts = m_order.starts();
    for (const int i : indices) {
        shown.lines.append(texts.value(i));
        if (i < allKeys.size())
            shown.keys.append(allKeys.at(i));
        shown.starts.append(i < allStarts.size() ? allStarts.at(i) : std::nullopt);
    }
    return shown;
}

void CompanionLivePane::show_()
{
    const QStringList texts = m_order.texts();
    const Shown shown = shownLines(texts);
    const QStringList& lines = shown.lines;
    const QList<int>& keys = shown.keys;
    const QList<std::optional<double>>& starts = shown.starts;
    m_model->setReduceMotion(m_in.reduceMotion && m_in.reduceMotion());
    // Lines all filtered away show the no-match text, not a preview on its own.
    m_model->setContent(lines, keys, lines.isEmpty() ? std::nullopt : tailProvisionalPreview(), starts);
    const MeetingState state = m_in.state ? m_in.state() : MeetingState::idle;
    const bool capturing = state == MeetingState::recording || state == MeetingState::paused;
    const bool noLines = texts.isEmpty();
    const bool hidden = !noLines && lines.isEmpty();
    m_empty->setVisible((noLines && capturing) || hidden);
    m_empty->setText(hidden ? companionText("meeting_companion.transcript_search_no_matches", "No lines match.")
                            : companionText("meeting_companion.transcript_listening", "Listening…"));
    m_rowsView->setVisible(!lines.isEmpty());
    const std::optional<QString> summary = !m_searchRow->isHidden()
        ? CompanionTranscriptSearch::matchSummary(CompanionTranscriptSearch::matchingParagraphCount(texts, m_search), m_search)
        : std::nullopt;
    m_matchCount->setVisible(summary.has_value());
    m_matchCount->setText(summary.value_or(QString()));
    m_copyButton->setEnabled(!m_liveText.isEmpty());
    m_latest->setVisible(m_scrolledUp && !lines.isEmpty());
    if (m_latest->isVisible())
        m_latest->move(m_rowsView->width() - m_latest->width() - 8, m_rowsView->height() - m_latest->height() - 8);
    qsizetype kept = 0;
    const qsizetype stable = std::max<qsizetype>(0, lines.size() - 1);
    while (kept < m_hashedLines.size() && kept < stable && m_hashedLines.at(kept) == lines.at(kept))
        ++kept;
    if (kept < m_hashedLines.size()) {
        m_hashedLines = lines.mid(0, kept);
        m_hashedState = MeetingTranscriptScroll::linesHash(m_hashedLines);
    }
    if (kept < stable) {
        m_hashedState = MeetingTranscriptScroll::linesHash(lines.mid(0, stable), kept, m_hashedState);
        m_hashedLines = lines.mid(0, stable);
    }
    const MeetingTranscriptScroll::ContentSignature signature = MeetingTranscriptScroll::signature(int(lines.size()),
        lines.isEmpty() ? 0 : MeetingTranscriptScroll::characterCount(lines.constLast()),
        MeetingTranscriptScroll::linesHash(lines, stable, m_hashedState), tailProvisionalPreview());
    // Following holds while no query is active and the user has not scrolled up; new content then ends at the
    // bottom, also once the grown rows are measured.
    const bool follow = m_search.trimmed().isEmpty() && !m_scrolledUp;
    if (signature != m_signature || follow != m_rowsView->following()) {
        m_signature = signature;
        m_rowsView->setFollowing(follow);
    }
}

void CompanionLivePane::scrollToLatest()
{
    m_scrolledUp = false;
    show_();
    m_rowsView->setFollowing(true);
}

bool CompanionLivePane::jumpTranscript(double seconds)
{
    const Shown shown = shownLines();
    QList<int> runIDs;
    const CompanionTranscriptRowParse::RenderModel model
        = CompanionTranscriptRowParse::renderModel(shown.lines, shown.keys, tailProvisionalPreview());
    for (const CompanionTranscriptRowParse::Run& run : model.runs)
        runIDs.append(run.id());
    const std::optional<int> target = TollvaneCloudAsk::jumpTarget(seconds, shown.keys, shown.starts, runIDs);
    if (!target)
        return false;
    m_scrolledUp = true;
    show_();
    m_rowsView->jumpToRow(m_model->rowOfRun(*target));
    return true;
}

void CompanionLivePane::setSearchVisible(bool visible)
{
    m_searchRow->setVisible(visible);
    if (visible)
        m_searchField->setFocus();
    else
        m_searchField->clear();
    show_();
}

void CompanionLivePane::setSearch(const QString& query)
{
    if (m_searchField->text() != query)
        m_searchField->setText(query);
    m_search = query;
    show_();
}

QString CompanionLivePane::copyText() const
{
    // The companion never shows cleaned lines, so its blocks are the turns grouped; numbered speakers stay apart
    // (grouped under one "Them", two remote voices would read as one person in the copy).
    const QList<TranscriptTurn> blocks = TranscriptBlocks::group(m_turns, TranscriptBlocks::maxBlockLength, true);
    return TranscriptBlocks::copyText(TranscriptBlocks::stripPreviewSuffix(blocks));
}

void CompanionLivePane::copyTranscript()
{
    if (m_liveText.isEmpty())
        return;
    Pasteboard& board = Pasteboard::general();
    board.clearContents();
    board.setString(copyText());
    m_copyButton->setText(QStringLiteral("✓"));
    m_copyButton->setAccessibleName(companionText("meeting_companion.transcript_copied", "Copied"));
    QTimer::singleShot(1500, m_copyButton, [button = m_copyButton] {
        button->setText(QStringLiteral("\u2750"));
        button->setAccessibleName(companionText("meeting_companion.transcript_copy", "Copy transcript"));
    });
}

void CompanionLivePane::clear()
{
    m_liveText.clear();
    m_parser = IncrementalTurnParser();
    m_order = MeetingLiveOrder::State::empty();
    m_turns.clear();
    m_provisional.clear();
    m_tailIsLive = false;
    show_();
}

bool CompanionLivePane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_rowsView->viewport() && event->type() == QEvent::Wheel
        && static_cast<QWheelEvent*>(event)->angleDelta().y() > 0 && !m_scrolledUp) {
        m_scrolledUp = true;
        show_();
    }
    if (watched == m_rowsView->viewport() && event->type() == QEvent::Resize && m_latest->isVisible())
        show_();
    return QWidget::eventFilter(watched, event);
}

} // namespace tollvane
