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
#include <cstring>
#include <limits>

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
    m_model->setIncremental(m_in.incremental);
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
    setStyleSheet(
        QStringLiteral("#companionTranscriptBanner { background: %1; border-radius: 8px; }"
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
    constexpr qsizetype unchangedLines = std::numeric_limits<qsizetype>::max();
    if (snapshot.micDeviceID != m_micDeviceID) {
        m_micDeviceID = snapshot.micDeviceID;
        emit micDeviceChanged();
    }
    ++m_deviceTick;
    if (snapshot.devices && *snapshot.devices != m_devices) {
        m_devices = *snapshot.devices;
        emit devicesChanged();
    }
    const QString& text = snapshot.transcript;
    // A snapshot that keeps the last one's text up to its last lines (the recorder grew or rewrote the newest ones,
    // or added lines after them) is read from there on: the lines before it keep their order, their turns and their
    // rows. Any other change (an edit, a reorder, a re-attribution, a cleanup rewriting earlier lines) is read
    // whole.
    // The recorder may still rewrite its last few lines (a pending line of each lane): the compare stops before them.
    constexpr qsizetype rewritten = 4;
    const qsizetype lineCount = m_order.lines.size();
    const qsizetype back = std::min(rewritten, lineCount);
    qsizetype keep = m_orderAligned && lineCount > 0 ? m_liveText.size() + 1 : -1;
    for (qsizetype i = lineCount - 1; keep >= 0 && i >= lineCount - back; --i)
        keep -= m_order.lines.at(i).text.size() + 1;
    // A plain byte compare: the prefix is the whole meeting, and this is the one pass a refresh makes over it.
    const bool extends = m_in.incremental && keep >= 0 && text.size() >= keep
        && std::memcmp(text.constData(), m_liveText.constData(), size_t(keep) * sizeof(QChar)) == 0;
    const bool changed
        = extends ? QStringView(text).sliced(keep) != QStringView(m_liveText).sliced(keep) : text != m_liveText;
    qsizetype changedFrom = unchangedLines;
    if (changed) {
        m_liveText = text;
        const MeetingLiveOrder::Kept known
            = extends ? MeetingLiveOrder::Kept {lineCount - back, keep} : MeetingLiveOrder::Kept {0, 0};
        const MeetingLiveOrder::Kept kept
            = MeetingLiveOrder::updateInPlace(m_order, text, snapshot.lineStartSeconds, known);
        m_orderAligned = MeetingLiveOrder::standsAsIs(m_order, text, kept);
        const QList<TranscriptTurn>& turns = m_parser.parseLines(m_order.lines.size(),
            m_in.incremental ? kept.lines : 0, [this](qsizetype i) { return QStringView(m_order.lines.at(i).text); });
        for (const MeetingTurnObservability::NewTurnEvent& e :
            MeetingTurnObservability::newTurns(m_lastLoggedTurnCount, turns))
            MarrowbeckLog::write(
                QStringLiteral("meeting: new turn (%1) - %2 chars")
                    .arg(e.speaker == TranscriptSpeaker::me ? QStringLiteral("Me") : QStringLiteral("Them"))
                    .arg(e.charCount));
        m_lastLoggedTurnCount = int(turns.size());
        m_provisional = snapshot.provisional;
        changedFrom = kept.lines;
    }
    show_(changedFrom);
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

void CompanionLivePane::show_(qsizetype changedFrom)
{
    const qsizetype count = m_order.lines.size();
    const bool everyLine = m_search.trimmed().isEmpty();
    m_model->setReduceMotion(m_in.reduceMotion && m_in.reduceMotion());
    // Lines all filtered away show the no-match text, not a preview on its own.
    qsizetype shownCount = 0;
    QString lastShown;
    qsizetype hashKept = 0; // the hashed lines still shown as they were
    QStringList fresh; // the shown lines handed to the rows
    if (everyLine) {
        // No query: every line shows, and the rows and the hash take only the lines from the first changed one.
        const bool going = m_rowsHaveEveryLine && m_in.incremental;
        const qsizetype freshFrom = going ? std::min({changedFrom, count, m_model->lineCount()}) : 0;
        QList<int> keys;
        QList<std::optional<double>> starts;
        for (qsizetype i = freshFrom; i < count; ++i) {
            const MeetingLiveOrder::Line& line = m_order.lines.at(i);
            fresh.append(line.text);
            keys.append(line.key);
            starts.append(line.start);
        }
        const std::optional<QString> preview = count == 0 ? std::nullopt : tailProvisionalPreview();
        if (going)
            m_model->replaceFrom(freshFrom, fresh, keys, preview, starts);
        else
            m_model->setContent(fresh, keys, preview, starts);
        m_rowsHaveEveryLine = true;
        shownCount = count;
        lastShown = count > 0 ? m_order.lines.constLast().text : QString();
        hashKept = std::min(freshFrom, m_hashedLines.size());
    } else {
        const Shown shown = shownLines();
        m_model->setContent(
            shown.lines, shown.keys, shown.lines.isEmpty() ? std::nullopt : tailProvisionalPreview(), shown.starts);
        m_rowsHaveEveryLine = false;
        shownCount = shown.lines.size();
        lastShown = shown.lines.isEmpty() ? QString() : shown.lines.constLast();
        while (hashKept < m_hashedLines.size() && hashKept < shown.lines.size()
            && m_hashedLines.at(hashKept) == shown.lines.at(hashKept))
            ++hashKept;
        fresh = shown.lines;
    }
    const MeetingState state = m_in.state ? m_in.state() : MeetingState::idle;
    const bool capturing = state == MeetingState::recording || state == MeetingState::paused;
    const bool noLines = count == 0;
    const bool hidden = !noLines && shownCount == 0;
    m_empty->setVisible((noLines && capturing) || hidden);
    // Looked up only while it shows: a refresh with lines never reads the table.
    if (!m_empty->isHidden())
        m_empty->setText(hidden ? companionText("meeting_companion.transcript_search_no_matches", "No lines match.")
                                : companionText("meeting_companion.transcript_listening", "Listening…"));
    m_rowsView->setVisible(shownCount > 0);
    const std::optional<QString> summary = !m_searchRow->isHidden() && !everyLine
        ? CompanionTranscriptSearch::matchSummary(
            CompanionTranscriptSearch::matchingParagraphCount(m_order.texts(), m_search), m_search)
        : std::nullopt;
    m_matchCount->setVisible(summary.has_value());
    m_matchCount->setText(summary.value_or(QString()));
    m_copyButton->setEnabled(!m_liveText.isEmpty());
    m_latest->setVisible(m_scrolledUp && shownCount > 0);
    placeLatest();
    // The hash of every shown line but the last is kept, so a refresh hashes only what it added.
    const qsizetype stable = std::max<qsizetype>(0, shownCount - 1);
    hashKept = std::min(hashKept, stable);
    if (hashKept < m_hashedLines.size()) {
        // Back to the hash before the first changed line: kept for the last few lines, computed anew before them.
        const qsizetype tailFrom = m_hashedLines.size() - m_hashStates.size();
        if (hashKept >= tailFrom) {
            m_hashedState = m_hashStates.at(hashKept - tailFrom);
            m_hashStates.resize(hashKept - tailFrom);
            m_hashedLines.resize(hashKept);
        } else {
            m_hashedLines.resize(hashKept);
            m_hashedState = MeetingTranscriptScroll::linesHash(m_hashedLines);
            m_hashStates.clear();
        }
    }
    for (qsizetype i = hashKept; i < stable; ++i) {
        const QString& line = everyLine ? m_order.lines.at(i).text : fresh.at(i);
        m_hashStates.append(m_hashedState);
        m_hashedState = MeetingTranscriptScroll::lineHash(m_hashedState, i, line);
        m_hashedLines.append(line);
    }
    if (m_hashStates.size() > 8)
        m_hashStates.remove(0, m_hashStates.size() - 8);
    const quint64 hash
        = shownCount > 0 ? MeetingTranscriptScroll::lineHash(m_hashedState, stable, lastShown) : m_hashedState;
    const MeetingTranscriptScroll::ContentSignature signature = MeetingTranscriptScroll::signature(int(shownCount),
        shownCount == 0 ? 0 : MeetingTranscriptScroll::characterCount(lastShown), hash, tailProvisionalPreview());
    // Following holds while no query is active and the user has not scrolled up; new content then ends at the
    // bottom, also once the grown rows are measured.
    const bool follow = everyLine && !m_scrolledUp;
    if (signature != m_signature || follow != m_rowsView->following()) {
        m_signature = signature;
        m_rowsView->setFollowing(follow);
    }
}

void CompanionLivePane::placeLatest()
{
    // Also while the tab is behind another: a jump made there shows the control once the tab comes back, maybe
    // without a resize to place it then.
    if (!m_latest->isHidden())
        m_latest->move(m_rowsView->width() - m_latest->width() - 8, m_rowsView->height() - m_latest->height() - 8);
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
    const QList<TranscriptTurn> blocks = TranscriptBlocks::group(turns(), TranscriptBlocks::maxBlockLength, true);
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
    m_orderAligned = false;
    m_provisional.clear();
    m_tailIsLive = false;
    show_(0);
}

bool CompanionLivePane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_rowsView->viewport() && event->type() == QEvent::Wheel
        && static_cast<QWheelEvent*>(event)->angleDelta().y() > 0 && !m_scrolledUp) {
        m_scrolledUp = true;
        show_();
    }
    if (watched == m_rowsView->viewport() && event->type() == QEvent::Resize)
        placeLatest();
    return QWidget::eventFilter(watched, event);
}

} // namespace tollvane
