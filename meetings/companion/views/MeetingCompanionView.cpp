#include "meetings/companion/views/MeetingCompanionView.h"

#include "dictation/bar/views/BarPaint.h"
#include "meetings/companion/views/CompanionAskField.h"
#include "meetings/companion/views/CompanionColors.h"
#include "meetings/attribution/MeetingLiveCleanup.h"
#include "meetings/companion/views/CompanionCapturePill.h"
#include "meetings/companion/views/CompanionLivePane.h"
#include "meetings/companion/views/CompanionNotesPane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace tollvane {

namespace {

// Style sheets take the colour as #AARRGGBB.
QString css(const QString& colorText)
{
    return CompanionColors::color(colorText).name(QColor::HexArgb);
}

QFont companionFont(double size, QFont::Weight weight, bool serif = false, bool mono = false)
{
    QFont font = BarPaint::font(size, weight, mono);
    if (serif) {
        font.setFamilies({QStringLiteral("DejaVu Serif"), QStringLiteral("serif")});
        font.setStyleHint(QFont::Serif);
    }
    return font;
}

// A 7-point dot that fades to 35 % and back every 1.6 s while it pulses.
class RecordingDot final : public QWidget {
public:
    explicit RecordingDot(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(7, 7);
    }
    QColor color;
    bool dim = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(dim ? 0.35 : 1.0);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(rect());
    }
};

// Four bars of 6, 10, 12 and 8 points that breathe while recording, and faint 4-point stubs otherwise.
class TabLiveBars final : public QWidget {
public:
    explicit TabLiveBars(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(4 * 2 + 3 * 2, 12);
    }
    bool animate = false;
    QColor live;
    QColor faint;
    int phase = 0; // tenths of a second

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const double heights[] {6, 10, 12, 8};
        for (int i = 0; i < 4; ++i) {
            double h = animate ? heights[i] : 4;
            if (animate) {
                // 0.5 s up and 0.5 s down, each bar 0.15 s after the one before.
                const double t = std::fmod(std::max(0.0, phase / 10.0 - 0.15 * i), 1.0);
                const double rise = t < 0.5 ? t / 0.5 : (1.0 - t) / 0.5;
                h *= 0.55 + 0.45 * rise;
            } else {
                h *= 0.55;
            }
            p.setBrush(animate ? live : faint);
            p.drawRoundedRect(QRectF(i * 4.0, (height() - h) / 2, 2, h), 1, 1);
        }
    }
};

// The lock symbol of the locked placeholder.
class SymbolView final : public QWidget {
public:
    SymbolView(QString name, QWidget* parent)
        : QWidget(parent)
        , m_name(std::move(name))
    {
        setFixedSize(24, 24);
    }
    QColor color;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        BarPaint::symbol(p, m_name, QRectF(rect()), color);
    }

private:
    QString m_name;
};

// The summarizing bar's track: a third, two thirds or all of it filled.
class SummaryTrack final : public QWidget {
public:
    explicit SummaryTrack(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(3);
    }
    QColor track, fill;
    int index = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(track);
        p.drawRoundedRect(QRectF(rect()), 2, 2);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(0, 0, width() * std::clamp(index, 0, 3) / 3.0, height()), 2, 2);
    }
};

} // namespace

void MeetingCompanionPanes::add(MeetingCompanionTab tab, Factory factory)
{
    all().insert(tab, std::move(factory));
}

QMap<MeetingCompanionTab, MeetingCompanionPanes::Factory>& MeetingCompanionPanes::all()
{
    static QMap<MeetingCompanionTab, Factory> panes;
    return panes;
}

void MeetingCompanionPanes::addFooter(Factory factory)
{
    footers().append(std::move(factory));
}

QList<MeetingCompanionPanes::Factory>& MeetingCompanionPanes::footers()
{
    static QList<Factory> controls;
    return controls;
}

MeetingCompanionView::MeetingCompanionView(Inputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("meetingCompanionView"));
    setMinimumSize(360, 420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Chrome row: room for the window's own buttons on the leading side.
    auto* chrome = new QWidget(this);
    chrome->setFixedHeight(40);
    auto* chromeRow = new QHBoxLayout(chrome);
    chromeRow->setContentsMargins(20, 0, 10, 0);
    chromeRow->setSpacing(6);
    m_dot = new RecordingDot(chrome);
    m_elapsed = new QLabel(QStringLiteral("00:00"), chrome);
    m_elapsed->setObjectName(QStringLiteral("meetingCompanionElapsed"));
    m_elapsed->setFont(companionFont(12, QFont::Medium, false, true));
    chromeRow->addWidget(m_dot);
    chromeRow->addWidget(m_elapsed);
    chromeRow->addStretch(1);
    column->addWidget(chrome);
    // The face's line about a lane that hears nothing, as the indicator says it while it stands in for the window.
    m_laneWarning = new QLabel(this);
    m_laneWarning->setObjectName(QStringLiteral("meetingCompanionLaneWarning"));
    m_laneWarning->setFont(companionFont(12, QFont::Medium));
    m_laneWarning->setWordWrap(true);
    m_laneWarning->setContentsMargins(20, 0, 20, 8);
    m_laneWarning->hide();
    column->addWidget(m_laneWarning);

    m_title = new QLabel(QStringLiteral("Meeting"), this);
    m_title->setObjectName(QStringLiteral("meetingCompanionTitle"));
    m_title->setToolTip(QStringLiteral("Meeting"));
    m_title->setFont(companionFont(24, QFont::Normal, true));
    m_title->setContentsMargins(20, 0, 20, 10);
    column->addWidget(m_title);

    m_tabBar = new QWidget(this);
    m_tabBar->setObjectName(QStringLiteral("meetingCompanionTabs"));
    m_tabBar->setFixedHeight(36);
    auto* tabRow = new QHBoxLayout(m_tabBar);
    tabRow->setContentsMargins(20, 0, 20, 0);
    tabRow->setSpacing(20);
    for (const MeetingCompanionTab tab : MeetingCompanionCopy::tabs()) {
        auto* cell = new QHBoxLayout;
        cell->setSpacing(5);
        if (tab == MeetingCompanionTab::transcript) {
            m_liveBars = new TabLiveBars(m_tabBar);
            cell->addWidget(m_liveBars);
        }
        auto* button = new QPushButton(MeetingCompanionCopy::tabTitle(tab), m_tabBar);
        button->setFlat(true);
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setAccessibleName(button->text());
        button->setFixedHeight(36);
        connect(button, &QPushButton::clicked, this, [this, tab] { select(tab); });
        cell->addWidget(button);
        tabRow->addLayout(cell);
        m_tabs.insert(tab, button);
    }
    tabRow->addStretch(1);
    column->addWidget(m_tabBar);

    m_summarizing = new QWidget(this);
    m_summarizing->setObjectName(QStringLiteral("meetingCompanionSummarizing"));
    auto* summary = new QVBoxLayout(m_summarizing);
    summary->setContentsMargins(28, 16, 28, 4);
    summary->setSpacing(6);
    m_summaryTrack = new SummaryTrack(m_summarizing);
    summary->addWidget(m_summaryTrack);
    auto* summaryRow = new QHBoxLayout;
    m_summaryLabel = new QLabel(m_summarizing);
    m_summaryLabel->setObjectName(QStringLiteral("meetingCompanionSummarizingLabel"));
    m_summaryLabel->setFont(companionFont(11, QFont::Normal));
    m_summaryCount = new QLabel(m_summarizing);
    m_summaryCount->setFont(companionFont(11, QFont::Normal));
    summaryRow->addWidget(m_summaryLabel);
    summaryRow->addStretch(1);
    summaryRow->addWidget(m_summaryCount);
    summary->addLayout(summaryRow);
    column->addWidget(m_summarizing);

    m_idleCard = new QWidget(this);
    m_idleCard->setObjectName(QStringLiteral("companionIdleBanner"));
    m_idleCard->setAttribute(Qt::WA_StyledBackground, true);
    auto* idleOuter = new QVBoxLayout(m_idleCard);
    idleOuter->setContentsMargins(12, 12, 12, 12);
    idleOuter->setSpacing(4);
    m_idleTitle = new QLabel(m_idleCard);
    m_idleTitle->setObjectName(QStringLiteral("idleTitle"));
    m_idleTitle->setFont(companionFont(13, QFont::DemiBold));
    m_idleBody = new QLabel(m_idleCard);
    m_idleBody->setObjectName(QStringLiteral("idleBody"));
    m_idleBody->setWordWrap(true);
    m_idleBody->setFont(companionFont(12, QFont::Normal));
    m_idleButtons = new QWidget(m_idleCard);
    auto* idleRow = new QHBoxLayout(m_idleButtons);
    idleRow->setContentsMargins(0, 4, 0, 0);
    idleRow->setSpacing(8);
    idleRow->addStretch(1);
    idleOuter->addWidget(m_idleTitle);
    idleOuter->addWidget(m_idleBody);
    idleOuter->addWidget(m_idleButtons);
    auto* idleHolder = new QWidget(this);
    auto* idleHolderLayout = new QVBoxLayout(idleHolder);
    idleHolderLayout->setContentsMargins(20, 4, 20, 4);
    idleHolderLayout->addWidget(m_idleCard);
    idleHolder->setObjectName(QStringLiteral("companionIdleHolder"));
    column->addWidget(idleHolder);

    auto* body = new QWidget(this);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(20, 14, 20, 8);
    m_panes = new QStackedWidget(body);
    for (const MeetingCompanionTab tab : MeetingCompanionCopy::tabs()) {
        const auto factory = MeetingCompanionPanes::all().value(tab);
        QWidget* pane = factory ? factory(m_panes) : new QWidget(m_panes);
        m_panes->addWidget(pane);
    }
    m_lockedPlaceholder = new QWidget(m_panes);
    m_lockedPlaceholder->setObjectName(QStringLiteral("meetingCompanionLocked"));
    auto* scaffold = new QVBoxLayout(m_lockedPlaceholder);
    scaffold->setContentsMargins(0, 0, 0, 0);
    scaffold->setSpacing(8);
    auto* lock = new SymbolView(QStringLiteral("lock.fill"), m_lockedPlaceholder);
    m_lockedHeadline = new QLabel(MeetingCompanionCopy::lockedHeadline(), m_lockedPlaceholder);
    m_lockedHeadline->setFont(companionFont(14, QFont::DemiBold));
    m_lockedDetail = new QLabel(MeetingCompanionCopy::lockedDetail(), m_lockedPlaceholder);
    m_lockedDetail->setFont(companionFont(12, QFont::Normal));
    m_lockedDetail->setWordWrap(true);
    scaffold->addWidget(lock);
    scaffold->addWidget(m_lockedHeadline);
    scaffold->addWidget(m_lockedDetail);
    scaffold->addStretch(1);
    m_panes->addWidget(m_lockedPlaceholder);
    bodyLayout->addWidget(m_panes);
    column->addWidget(body, 1);

    m_footer = new QWidget(this);
    m_footer->setObjectName(QStringLiteral("meetingCompanionFooter"));
    m_footer->setFixedHeight(52);
    auto* footerRow = new QHBoxLayout(m_footer);
    footerRow->setContentsMargins(20, 0, 20, 14);
    footerRow->setSpacing(8);
    m_pill = new CompanionCapturePill(m_footer);
    footerRow->addWidget(m_pill);
    // The pill leads; the features' controls (the question field) fill the rest of the row.
    for (const auto& factory : MeetingCompanionPanes::footers())
        footerRow->addWidget(factory(m_footer), 1);
    if (MeetingCompanionPanes::footers().isEmpty())
        footerRow->addStretch(1);
    column->addWidget(m_footer);
    m_pill->setActions({
        [this] {
            if (m_actions.pause)
                m_actions.pause();
        },
        [this] {
            if (m_actions.resume)
                m_actions.resume();
        },
        [this] {
            if (m_actions.stop)
                m_actions.stop();
        },
        [this](uint32_t id) { pickMic(id); },
        [this](bool on) { setFollowMeetingApp(on); },
    });
    if (CompanionLivePane* live = livePane()) {
        connect(live, &CompanionLivePane::devicesChanged, this, &MeetingCompanionView::refreshFooter);
        connect(live, &CompanionLivePane::micDeviceChanged, this, &MeetingCompanionView::refreshFooter);
        // A citation positions the Live pane behind the Ask pane; the tab in front stays.
        connect(this, &MeetingCompanionView::jumpTranscriptRequested, live, &CompanionLivePane::jumpTranscript);
        // The Live tab's search and copy buttons stand in the tab bar.
        tabRow->addWidget(live->tabBarControls());
    }

    m_consent = new CompanionConsentLine(this);
    connect(m_consent, &CompanionConsentLine::learnMore, this, &MeetingCompanionView::learnMoreRequested);
    column->addWidget(m_consent);

    m_motion = new QTimer(this);
    m_motion->setInterval(100);
    connect(m_motion, &QTimer::timeout, this, [this] {
        ++m_phase;
        auto* dot = static_cast<RecordingDot*>(m_dot);
        dot->dim = (m_phase / 8) % 2 == 1; // 0.8 s each way
        dot->update();
        auto* bars = static_cast<TabLiveBars*>(m_liveBars);
        bars->phase = m_phase;
        bars->update();
    });
    // The clock moves once a second, also while the user drags or scrolls.
    auto* clock = new QTimer(this);
    clock->setInterval(1000);
    connect(clock, &QTimer::timeout, this, &MeetingCompanionView::tick);
    clock->start();
    restyle();
    refresh();
}

QDateTime MeetingCompanionView::now() const
{
    return m_inputs.now ? m_inputs.now() : QDateTime::currentDateTimeUtc();
}

void MeetingCompanionView::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    restyle();
    emit darkChanged(dark);
}

void MeetingCompanionView::setMeetingState(MeetingState state)
{
    if (state == m_meeting)
        return;
    const MeetingState from = m_meeting;
    m_meeting = state;
    if (m_state.stateChanged(from, state, now())) {
        MeetingLiveCleanupController::shared().reset();
        emit captureBegan();
    }
    refresh();
}

void MeetingCompanionView::setInPerson(bool inPerson)
{
    m_inPerson = inPerson;
    refresh();
}

void MeetingCompanionView::setVaultLocked(bool locked)
{
    m_locked = locked;
    refresh();
}

void MeetingCompanionView::setPolishingTranscript(bool polishing)
{
    m_polishing = polishing;
    refresh();
}

void MeetingCompanionView::appeared()
{
    m_state.appeared(m_meeting, now());
    if (auto* notes = m_panes->findChild<CompanionNotesPane*>())
        notes->refreshTemplateRows(true);
    if (CompanionLivePane* live = livePane(); live && !m_locked)
        live->refresh();
    refresh();
}

void MeetingCompanionView::tick()
{
    m_elapsed->setText(elapsedText());
    if (auto* notes = m_panes->findChild<CompanionNotesPane*>(); notes && !m_locked)
        notes->refreshTemplateRows(false);
}

void MeetingCompanionView::select(MeetingCompanionTab tab)
{
    m_state.select(tab);
    refresh();
}

QString MeetingCompanionView::elapsedText() const
{
    return m_state.elapsed(now());
}

bool MeetingCompanionView::showsLockedPlaceholder() const
{
    return m_panes->currentWidget() == m_lockedPlaceholder;
}

void MeetingCompanionView::restyle()
{
    const CompanionPalette& pal = CompanionPalette::forScheme(m_dark);
    m_elapsed->setStyleSheet(QStringLiteral("color: %1;").arg(css(pal.soft)));
    m_laneWarning->setStyleSheet(QStringLiteral("color: %1;").arg(css(pal.rec)));
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(css(pal.ink)));
    m_summarizing->setStyleSheet(QStringLiteral("color: %1;").arg(css(pal.soft)));
    m_consent->setFaint(pal.faint);
    m_lockedHeadline->setStyleSheet(QStringLiteral("color: %1;").arg(css(pal.ink)));
    m_lockedDetail->setStyleSheet(QStringLiteral("color: %1;").arg(css(pal.soft)));
    m_summaryLabel->setStyleSheet(QStringLiteral("color: %1;").arg(css(pal.soft)));
    m_summaryCount->setStyleSheet(QStringLiteral("color: %1;").arg(css(pal.soft)));
    static_cast<SummaryTrack*>(m_summaryTrack)->track = CompanionColors::color(pal.track);
    static_cast<SummaryTrack*>(m_summaryTrack)->fill = CompanionColors::color(pal.fill);
    m_idleCard->setStyleSheet(
        QStringLiteral("#companionIdleBanner { background: %1; border: 1px solid %2; border-radius: 12px; }"
                       "#idleTitle { color: %3; } #idleBody { color: %4; }"
                       "QPushButton { font-size: 12px; font-weight: 600; padding: 5px 12px; border-radius: 8px; }"
                       "QPushButton[primary=\"true\"] { background: %5; color: %6; border: 1px solid transparent; }"
                       "QPushButton[primary=\"false\"] { background: transparent; color: %3; border: 1px solid %2; }")
            .arg(css(pal.field), css(pal.fieldBorder), css(pal.ink), css(pal.soft), css(pal.accent), css(pal.accentInk)));
    m_pill->setDark(m_dark);
    if (CompanionLivePane* live = livePane())
        live->setDark(m_dark);
    if (auto* notes = m_panes->findChild<CompanionNotesPane*>())
        notes->setDark(m_dark);
    static_cast<SymbolView*>(m_lockedPlaceholder->findChild<QWidget*>())->color = CompanionColors::color(pal.soft);
    auto* bars = static_cast<TabLiveBars*>(m_liveBars);
    bars->live = CompanionColors::color(pal.live);
    bars->faint = CompanionColors::color(pal.faint);
    refresh();
    update();
}

void MeetingCompanionView::refresh()
{
    const CompanionPalette& pal = CompanionPalette::forScheme(m_dark);
    const std::optional<CompanionWindowState::SummarizingStep> step
        = CompanionWindowState::summarizingStep(m_meeting, m_polishing);
    for (auto it = m_tabs.begin(); it != m_tabs.end(); ++it) {
        const bool selected = it.key() == m_state.selection();
        QFont font = companionFont(13.5, selected ? QFont::DemiBold : QFont::Medium);
        it.value()->setFont(font);
        it.value()->setChecked(selected);
        it.value()->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; border: none; border-bottom: 2px solid %2; padding: 0; "
                           "background: transparent; }")
                .arg(css(selected ? pal.ink : pal.faint),
                    selected && !step ? css(pal.ink) : QStringLiteral("transparent")));
    }
    const bool reduce = m_inputs.reduceMotion && m_inputs.reduceMotion();
    const bool moving = m_meeting == MeetingState::recording && !reduce;
    auto* dot = static_cast<RecordingDot*>(m_dot);
    switch (CompanionWindowState::dotRole(m_meeting)) {
    case CompanionWindowState::DotRole::rec:
        dot->color = CompanionColors::color(pal.rec);
        break;
    case CompanionWindowState::DotRole::faint:
        dot->color = CompanionColors::color(pal.faint);
        break;
    case CompanionWindowState::DotRole::live:
        dot->color = CompanionColors::color(pal.live);
        break;
    }
    if (!moving)
        dot->dim = false;
    dot->update();
    auto* bars = static_cast<TabLiveBars*>(m_liveBars);
    bars->setVisible(CompanionWindowState::showsLiveBars(m_meeting));
    bars->animate = moving;
    bars->update();
    if (moving && !m_motion->isActive())
        m_motion->start();
    else if (!moving)
        m_motion->stop();
    m_summarizing->setVisible(step.has_value());
    if (step) {
        m_summaryLabel->setText(step->label);
        m_summaryCount->setText(QStringLiteral("%1 of 3").arg(step->index));
        static_cast<SummaryTrack*>(m_summaryTrack)->index = step->index;
        m_summaryTrack->update();
    }
    m_idleCard->parentWidget()->setVisible(m_idle.has_value() && !m_locked);
    if (CompanionLivePane* live = livePane())
        live->tabBarControls()->setVisible(m_state.selection() == MeetingCompanionTab::transcript && !m_locked);
    refreshFooter();
    m_panes->setCurrentIndex(m_locked ? m_panes->count() - 1 : int(m_state.selection()));
    m_laneWarning->setText(m_laneWarningText);
    m_laneWarning->setVisible(!m_laneWarningText.isEmpty() && m_meeting == MeetingState::recording);
    m_consent->setVisible(CompanionWindowState::showsConsentLine(m_meeting));
    m_consent->setText(MeetingCompanionCopy::consentLine(m_inPerson));
    m_elapsed->setText(elapsedText());
}

CompanionLivePane* MeetingCompanionView::livePane() const
{
    return m_panes ? m_panes->findChild<CompanionLivePane*>() : nullptr;
}

QString MeetingCompanionView::summarizingText() const
{
    return m_summarizing->isVisible() || !m_summarizing->isHidden()
        ? m_summaryLabel->text() + QStringLiteral(" ") + m_summaryCount->text()
        : QString();
}

void MeetingCompanionView::setIdleBanner(std::optional<MeetingIdleBanner> banner)
{
    if (banner == m_idle)
        return;
    m_idle = banner;
    rebuildIdleCard();
    refresh();
}

void MeetingCompanionView::rebuildIdleCard()
{
    auto* row = static_cast<QHBoxLayout*>(m_idleButtons->layout());
    while (row->count() > 1) {
        QLayoutItem* item = row->takeAt(1);
        delete item->widget();
        delete item;
    }
    if (!m_idle)
        return;
    m_idleTitle->setText(MeetingIdleBannerCopy::title(*m_idle));
    m_idleBody->setText(MeetingIdleBannerCopy::body(*m_idle));
    bool primary = true;
    for (const MeetingIdleBannerCopy::Action action : MeetingIdleBannerCopy::actions(*m_idle)) {
        auto* button = new QPushButton(MeetingIdleBannerCopy::label(action), m_idleButtons);
        button->setProperty("primary", primary);
        button->setCursor(Qt::PointingHandCursor);
        button->setFlat(true);
        primary = false;
        connect(button, &QPushButton::clicked, this, [this, action] {
            const auto& target = action == MeetingIdleBannerCopy::Action::keepGoing ? m_actions.keepGoing
                : action == MeetingIdleBannerCopy::Action::end                      ? m_actions.endFromIdle
                                                                                    : m_actions.resume;
            if (target)
                target();
        });
        row->addWidget(button);
    }
    m_idleCard->style()->unpolish(m_idleCard);
    m_idleCard->style()->polish(m_idleCard);
}

void MeetingCompanionView::setLaneWarning(const QString& text)
{
    if (text == m_laneWarningText)
        return;
    m_laneWarningText = text;
    refresh();
}

void MeetingCompanionView::setInputDeviceOverride(std::optional<uint32_t> deviceID)
{
    m_override = deviceID;
    refreshFooter();
}

CompanionFooterPlan MeetingCompanionView::footerPlan() const
{
    const CompanionLivePane* live = livePane();
    return CompanionFooterPlan::decide(m_meeting, QString(), live ? int(live->liveInputDevices().size()) : 0);
}

void MeetingCompanionView::refreshFooter()
{
    if (!m_pill)
        return;
    const CompanionFooterPlan plan = footerPlan();
    m_pill->setVisible(plan.showsPill);
    const CompanionLivePane* live = livePane();
    std::vector<AudioDeviceIdentity> devices = live ? live->liveInputDevices() : std::vector<AudioDeviceIdentity> {};
    // The pinned device is marked only while it is listed.
    std::optional<uint32_t> current;
    for (const AudioDeviceIdentity& d : devices)
        if (m_override && d.id == *m_override)
            current = d.id;
    const bool reduce = m_inputs.reduceMotion && m_inputs.reduceMotion();
    m_pill->setInputs(plan, devices, current, !m_override, reduce);
}

void MeetingCompanionView::pickMic(uint32_t deviceID)
{
    const CompanionLivePane* live = livePane();
    if (!live)
        return;
    for (const AudioDeviceIdentity& d : live->liveInputDevices())
        if (d.id == deviceID) {
            if (m_actions.chooseInputDevice)
                m_actions.chooseInputDevice(deviceID);
            return;
        }
}

void MeetingCompanionView::setFollowMeetingApp(bool on)
{
    if (!m_actions.chooseInputDevice)
        return;
    if (on) {
        m_actions.chooseInputDevice(std::nullopt);
        return;
    }
    const CompanionLivePane* live = livePane();
    if (live && live->liveMicDeviceID())
        m_actions.chooseInputDevice(live->liveMicDeviceID());
    else
        refreshFooter(); // nothing in use: the switch stays on
}

void MeetingCompanionView::paintEvent(QPaintEvent*)
{
    const CompanionPalette& pal = CompanionPalette::forScheme(m_dark);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), CompanionColors::color(pal.canvas));
    // The hairline under the tab bar.
    const QRect bar = m_tabBar->geometry();
    p.fillRect(QRect(bar.left(), bar.bottom(), bar.width(), 1), CompanionColors::color(pal.hair));
}

} // namespace tollvane
