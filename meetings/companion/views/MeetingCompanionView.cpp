#include "meetings/companion/views/MeetingCompanionView.h"

#include "dictation/bar/views/BarPaint.h"
#include "meetings/companion/views/CompanionAskField.h"
#include "meetings/attribution/MeetingLiveCleanup.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace tollvane {

namespace {

QColor roleColor(const QString& colorText)
{
    const CompanionPalette::Rgba c = CompanionPalette::color(colorText);
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

QString css(const QString& colorText)
{
    return roleColor(colorText).name(QColor::HexArgb);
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

    m_summarizing = new QLabel(this);
    m_summarizing->setObjectName(QStringLiteral("meetingCompanionSummarizing"));
    m_summarizing->setFont(companionFont(11, QFont::Normal));
    m_summarizing->setContentsMargins(20, 6, 20, 6);
    column->addWidget(m_summarizing);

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

    m_consent = new CompanionConsentLine(this);
    connect(m_consent, &CompanionConsentLine::learnMore, this, &MeetingCompanionView::learnMoreRequested);
    column->addWidget(m_consent);
    if (!MeetingCompanionPanes::footers().isEmpty()) {
        auto* footer = new QWidget(this);
        footer->setObjectName(QStringLiteral("meetingCompanionFooter"));
        auto* footerRow = new QHBoxLayout(footer);
        footerRow->setContentsMargins(16, 4, 16, 14);
        footerRow->setSpacing(8);
        for (const auto& factory : MeetingCompanionPanes::footers())
            footerRow->addWidget(factory(footer), 1);
        column->addWidget(footer);
    }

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
    refresh();
}

void MeetingCompanionView::tick()
{
    m_elapsed->setText(elapsedText());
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
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(css(pal.ink)));
    m_summarizing->setStyleSheet(QStringLiteral("color: %1;").arg(css(pal.soft)));
    m_consent->setFaint(pal.faint);
    m_lockedHeadline->setStyleSheet(QStringLiteral("color: %1;").arg(css(pal.ink)));
    m_lockedDetail->setStyleSheet(QStringLiteral("color: %1;").arg(css(pal.soft)));
    static_cast<SymbolView*>(m_lockedPlaceholder->findChild<QWidget*>())->color = roleColor(pal.soft);
    auto* bars = static_cast<TabLiveBars*>(m_liveBars);
    bars->live = roleColor(pal.live);
    bars->faint = roleColor(pal.faint);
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
        dot->color = roleColor(pal.rec);
        break;
    case CompanionWindowState::DotRole::faint:
        dot->color = roleColor(pal.faint);
        break;
    case CompanionWindowState::DotRole::live:
        dot->color = roleColor(pal.live);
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
    if (step)
        m_summarizing->setText(step->label);
    m_panes->setCurrentIndex(m_locked ? m_panes->count() - 1 : int(m_state.selection()));
    m_consent->setVisible(CompanionWindowState::showsConsentLine(m_meeting));
    m_consent->setText(MeetingCompanionCopy::consentLine(m_inPerson));
    m_elapsed->setText(elapsedText());
}

void MeetingCompanionView::paintEvent(QPaintEvent*)
{
    const CompanionPalette& pal = CompanionPalette::forScheme(m_dark);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), roleColor(pal.canvas));
    // The hairline under the tab bar.
    const QRect bar = m_tabBar->geometry();
    p.fillRect(QRect(bar.left(), bar.bottom(), bar.width(), 1), roleColor(pal.hair));
}

} // namespace tollvane
