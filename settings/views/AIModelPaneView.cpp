#include "settings/views/AIModelPaneView.h"
#include "design/L10n.h"
#include "design/views/QuietViews.h"
#include "semantic/EmbeddingModelDownload.h"
#include "settings/SettingsCopy.h"
#include "settings/views/EmbeddingModelCard.h"
#include "settings/views/SettingsControlKit.h"
#include "settings/views/SettingsQuietViews.h"
#include "settings/views/SleekBrutalPalette.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace tollvane {

namespace {

using Layout = AIModelPaneLayout;
using Row = Layout::Row;
using Pal = SleekBrutalPalette;
using Style = SettingsQuietStyle;

QLabel* paneLabel(const QString& text, double size, QFont::Weight weight, QRgb color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(Style::font(size, weight));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Pal::color(color));
    label->setPalette(p);
    return label;
}

void setOpacity(QWidget* w, double opacity)
{
    if (opacity >= 1.0) {
        w->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(w);
    effect->setOpacity(opacity);
    w->setGraphicsEffect(effect);
}

// A row that takes clicks over its whole rectangle, with the pointing hand over it; Tab reaches it and Space or
// Return acts as a click.
class ClickableRow : public QWidget {
public:
    ClickableRow(std::function<void()> action, QWidget* parent)
        : QWidget(parent)
        , m_action(std::move(action))
    {
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(42);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_action)
            m_action();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            && m_action) {
            m_action();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent*) override
    {
        if (!hasFocus())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
    void focusInEvent(QFocusEvent* event) override
    {
        QWidget::focusInEvent(event);
        update();
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QWidget::focusOutEvent(event);
        update();
    }

private:
    std::function<void()> m_action;
};

// The chevron of the disclosure row, turned a quarter while open.
class Chevron : public QWidget {
public:
    Chevron(bool open, QColor color, QWidget* parent)
        : QWidget(parent)
        , m_open(open)
        , m_color(std::move(color))
    {
        setFixedSize(16, 16);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(8, 8);
        if (m_open)
            p.rotate(90);
        QPen pen(m_color, 1.8);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.drawLine(QPointF(-2, -4), QPointF(2, 0));
        p.drawLine(QPointF(2, 0), QPointF(-2, 4));
    }

private:
    bool m_open;
    QColor m_color;
};

// One segment of the intensity control: 84 by 24, the chosen one raised on the segment colour with a soft shadow.
class IntensitySegment : public QAbstractButton {
public:
    IntensitySegment(const QString& text, bool selected, ColorScheme scheme, QWidget* parent)
        : QAbstractButton(parent)
        , m_scheme(scheme)
    {
        setText(text);
        setCheckable(true);
        setChecked(selected);
        setFixedSize(84, 24);
        setCursor(Qt::PointingHandCursor);
        setFont(Style::font(12, selected ? QFont::DemiBold : QFont::Normal));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Pal& pal = Pal::of(m_scheme);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) {
            const QRectF box = QRectF(rect()).adjusted(0, 0, 0, -1);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 31));
            p.drawRoundedRect(box.translated(0, 1), 12, 12);
            p.setBrush(Pal::color(pal.segSelectedHex));
            p.drawRoundedRect(box, 12, 12);
        }
        p.setPen(Pal::color(pal.inkHex));
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    ColorScheme m_scheme;
};

// An engine row's line: the row's button, then its where-tag at the right; where the two do not fit side by side
// (beside a panel) the tag goes under the button's texts, indented as they are. The choice is made from the
// button's and the tag's own widths, so what it changes (the gap, the tag's margins) cannot turn it back.
class EngineRowLine : public QBoxLayout {
public:
    EngineRowLine(QWidget* row, QWidget* button, QLayout* tagLine, int textIndent)
        : QBoxLayout(QBoxLayout::LeftToRight, row)
        , m_button(button)
        , m_tagLine(tagLine)
        , m_indent(textIndent)
    {
        setSpacing(gap);
    }
    QSize minimumSize() const override
    {
        const QMargins m = contentsMargins();
        const int stacked = std::max(m_button->minimumSizeHint().width(), m_indent + tagWidth());
        return QSize(stacked + m.left() + m.right(), QBoxLayout::minimumSize().height());
    }
    void setGeometry(const QRect& rect) override
    {
        const QMargins m = contentsMargins();
        const bool beside
            = rect.width() >= m.left() + m.right() + m_button->minimumSizeHint().width() + gap + tagWidth();
        setDirection(beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        if (spacing() != (beside ? gap : 0))
            setSpacing(beside ? gap : 0);
        m_tagLine->setContentsMargins(beside ? QMargins(0, 10, 0, 0) : QMargins(m_indent, 0, 0, 10));
        QBoxLayout::setGeometry(rect);
    }

private:
    static constexpr int gap = 10;
    int tagWidth() const
    {
        const QMargins m = m_tagLine->contentsMargins();
        return m_tagLine->minimumSize().width() - m.left() - m.right();
    }

    QWidget* m_button;
    QLayout* m_tagLine;
    int m_indent;
};

QString whereSymbol(Layout::EngineWhere place)
{
    switch (place) {
    case Layout::EngineWhere::onThisMac:
        return QStringLiteral("laptopcomputer");
    case Layout::EngineWhere::cloud:
        return QStringLiteral("cloud");
    case Layout::EngineWhere::yourServer:
        break;
    }
    return QStringLiteral("server.rack");
}

} // namespace

AIModelPaneView::AIModelPaneView(Inputs inputs, Callbacks callbacks, ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_in(std::move(inputs))
    , m_cb(std::move(callbacks))
    , m_scheme(scheme)
{
    setObjectName(QStringLiteral("aiModelPane"));
    const Pal& pal = Pal::of(scheme);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    for (Row::Group group : {Row::Group::tollvane, Row::Group::ownAI, Row::Group::words}) {
        QList<Row> rows;
        for (const Row& row : m_in.rows)
            if (Layout::group(row) == group)
                rows.append(row);
        if (rows.isEmpty())
            continue;
        auto* section = new QVBoxLayout;
        section->setSpacing(8);
        QLabel* title = paneLabel(Layout::groupTitle(group), 12, QFont::DemiBold, pal.softHex, this);
        title->setContentsMargins(4, 0, 0, 0);
        title->setAccessibleName(title->text());
        section->addWidget(title);
        auto* card = new SBGroup(scheme, this);
        card->setObjectName(QStringLiteral("aiModelGroup.%1").arg(int(group)));
        for (int i = 0; i < rows.size(); ++i) {
            // A detail and a notice join the engine row above them without a line.
            const Row::Kind kind = rows[i].kind;
            if (i > 0 && kind != Row::Kind::engineDetail && kind != Row::Kind::legalNotice)
                card->addRow(new SBHairline(scheme));
            if (QWidget* w = makeRow(rows[i], card))
                card->addRow(w);
        }
        // Switched off, the engine cards rest at half strength and take no clicks; how it writes stays.
        if (!m_in.aiEnabled && group != Row::Group::words) {
            card->setEnabled(false);
            setOpacity(card, 0.5);
        }
        section->addWidget(card);
        column->addLayout(section);
    }
    column->addWidget(new EmbeddingModelCard(scheme, EmbeddingModelOffer::shared(), this));
    column->addStretch(1);
}

QWidget* AIModelPaneView::engineRow(const QString& id) const
{
    return findChild<QWidget*>(QStringLiteral("engineRow.") + id);
}

QWidget* AIModelPaneView::groupCard(Row::Group group) const
{
    return findChild<QWidget*>(QStringLiteral("aiModelGroup.%1").arg(int(group)));
}

QWidget* AIModelPaneView::makeRow(const Row& row, QWidget* parent)
{
    switch (row.kind) {
    case Row::Kind::engine:
        return makeEngineRow(row.engine, parent);
    case Row::Kind::engineDetail: {
        auto* holder = new QWidget(parent);
        holder->setObjectName(QStringLiteral("engineDetail.") + row.engine);
        auto* box = new QVBoxLayout(holder);
        box->setContentsMargins(40, 2, 14, 14);
        if (m_cb.engineDetail)
            if (QWidget* detail = m_cb.engineDetail(row.engine, holder))
                box->addWidget(detail);
        return holder;
    }
    case Row::Kind::cloudProblem: {
        const Layout::CloudProblemAction action = Layout::action(row.problem);
        auto* button = new SBCapsuleButton(Layout::actionTitle(action), true, m_scheme);
        button->setObjectName(QStringLiteral("cloudProblemAction"));
        button->setEnabled(action != Layout::CloudProblemAction::testConnection
            || !std::holds_alternative<ProviderConnectionTest::Testing>(m_in.cloudTestState));
        connect(button, &QAbstractButton::clicked, this, [this, action] {
            if (m_cb.onProblemAction)
                m_cb.onProblemAction(action);
        });
        auto* holder = new QWidget(parent);
        holder->setObjectName(QStringLiteral("cloudProblem"));
        auto* box = new QVBoxLayout(holder);
        box->setContentsMargins(40, 0, 14, 12);
        box->addWidget(new SBStatusLine(QStringLiteral("exclamationmark.triangle.fill"), SBStatusLine::Tone::bad,
            Layout::message(row.problem), m_scheme, button, holder));
        return holder;
    }
    case Row::Kind::legalNotice: {
        auto* holder = new QWidget(parent);
        auto* box = new QVBoxLayout(holder);
        box->setContentsMargins(40, 0, 14, 12);
        box->addWidget(new EngineLegalNotice(row.engine, m_scheme, holder));
        return holder;
    }
    case Row::Kind::tone:
        return makeToneRow(row.expanded, parent);
    case Row::Kind::toneCategory:
        return makeToneCategoryRow(row.category, parent);
    case Row::Kind::intensity:
        break;
    }
    return makeIntensityRow(parent);
}

QWidget* AIModelPaneView::makeEngineRow(const QString& id, QWidget* parent)
{
    const Pal& pal = Pal::of(m_scheme);
    const Layout::EngineRow facts = Layout::engineRow(id, m_in.facts);
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("engineRow.") + id);
    row->setProperty("selected", facts.selected);
    row->setProperty("locked", facts.lock.has_value());
    auto* button = new ClickableRow(
        [this, id] {
            if (m_cb.onPickEngine)
                m_cb.onPickEngine(id);
        },
        row);
    button->setObjectName(QStringLiteral("engineButton.") + id);
    button->setAccessibleName(facts.title);
    button->setAccessibleDescription(facts.subtitle);
    const QString lockTip = facts.lock ? SettingsCopy::text("settings.cleanup.engine_local_only_tooltip",
                                "Local-only AI is on, so only Tollvane Local can run.")
                                       : QString();
    button->setToolTip(lockTip);
    auto* label = new QHBoxLayout(button);
    label->setContentsMargins(0, 10, 0, 10);
    label->setSpacing(10);
    auto* radio = new SBRadio(facts.selected, m_scheme, button);
    setOpacity(radio, facts.lock ? 0.4 : 1.0);
    label->addWidget(radio, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    titleLine->addWidget(
        paneLabel(facts.title, 13, facts.selected ? QFont::DemiBold : QFont::Normal, pal.inkHex, button));
    for (Layout::Chip chip : facts.chips)
        titleLine->addWidget(new SBChip(chip, m_scheme, button));
    titleLine->addStretch(1);
    texts->addLayout(titleLine);
    QLabel* subtitle = paneLabel(facts.subtitle, 12, QFont::Normal, pal.softHex, button);
    subtitle->setWordWrap(true);
    texts->addWidget(subtitle);
    label->addLayout(texts, 1);
    label->addSpacing(8);

    // The where-tag: a symbol and the short place, the full sentence as its tooltip.
    auto* tag = new QWidget(row);
    tag->setObjectName(QStringLiteral("whereTag.") + id);
    const QString whereTip = SettingsCopy::engineWhereTooltip(id);
    tag->setToolTip(whereTip);
    tag->setAccessibleName(whereTip);
    auto* tagLine = new QHBoxLayout(tag);
    tagLine->setContentsMargins(0, 10, 0, 0);
    tagLine->setSpacing(5);
    tagLine->addWidget(new SBSymbol(whereSymbol(facts.place), Pal::color(pal.faintHex), 11, tag));
    tagLine->addWidget(paneLabel(SettingsCopy::engineWhereTag(facts.place), 12, QFont::Normal, pal.faintHex, tag));
    // Under the texts, which start past the radio (16) and its gap (10).
    auto* line = new EngineRowLine(row, button, tagLine, 16 + 10);
    line->setContentsMargins(14, 0, 14, 0);
    line->addWidget(button, 1);
    line->addWidget(tag, 0, Qt::AlignTop);
    return row;
}

QWidget* AIModelPaneView::makeIntensityRow(QWidget* parent)
{
    const Pal& pal = Pal::of(m_scheme);
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("intensityRow"));
    row->setMinimumHeight(42);
    // The segments go under the title where the two do not fit side by side.
    auto* line = new QuietStackingRow(row);
    line->setContentsMargins(14, 7, 14, 7);
    line->setSpacing(12);
    line->addWidget(paneLabel(SettingsCopy::text("settings.cleanup.intensity_title", "How much to change your words"),
        13, QFont::Normal, pal.inkHex, row));
    line->addStretch(1);

    // The segments on their track.
    auto* track = new QWidget(row);
    track->setObjectName(QStringLiteral("intensityTrack"));
    track->setAttribute(Qt::WA_StyledBackground);
    track->setStyleSheet(QStringLiteral("#intensityTrack { background: %1; border-radius: 14px; }")
                             .arg(Pal::color(pal.segTrackHex).name()));
    auto* segments = new QHBoxLayout(track);
    segments->setContentsMargins(2, 2, 2, 2);
    segments->setSpacing(2);
    const std::pair<CleanupIntensity, std::pair<const char*, const char*>> options[] = {
        {CleanupIntensity::verbatim, {"settings.cleanup.intensity_verbatim", "Verbatim"}},
        {CleanupIntensity::light, {"settings.cleanup.intensity_light", "Light"}},
        {CleanupIntensity::standard, {"settings.cleanup.intensity_standard", "Standard"}},
    };
    for (const auto& [value, text] : options) {
        const QString raw = toRaw(value);
        const bool selected = m_in.intensity == raw;
        auto* button = new IntensitySegment(SettingsCopy::text(text.first, text.second), selected, m_scheme, track);
        button->setObjectName(QStringLiteral("intensity.") + raw);
        button->setToolTip(AIModelPickerModel::intensityCaption(value));
        button->setAccessibleDescription(button->toolTip());
        connect(button, &QAbstractButton::clicked, this, [this, raw] {
            if (m_cb.onSetIntensity)
                m_cb.onSetIntensity(raw);
        });
        segments->addWidget(button);
    }
    line->addWidget(track, 0, Qt::AlignLeft);
    return row;
}

QString AIModelPaneView::toneSummary(const AppToneProfiles& profiles)
{
    qint64 changed = 0;
    for (const auto& [category, tone] : profiles)
        if (tone != CleanupTone::standard)
            ++changed;
    if (changed > 0)
        return L10n::format(SettingsCopy::text("settings.cleanup.tone_summary_changed", "%d changed"), {changed});
    return SettingsCopy::text("settings.cleanup.tone_summary_all_standard", "All Standard");
}

QWidget* AIModelPaneView::makeToneRow(bool expanded, QWidget* parent)
{
    const Pal& pal = Pal::of(m_scheme);
    auto* row = new ClickableRow(
        [this] {
            if (m_cb.onToggleTone)
                m_cb.onToggleTone();
        },
        parent);
    row->setObjectName(QStringLiteral("toneRow"));
    const QString title = SettingsCopy::text("settings.cleanup.tone_row_title", "Tone for each kind of app");
    const QString summary = toneSummary(m_in.toneProfiles);
    row->setToolTip(SettingsCopy::text("settings.cleanup.tone_helper",
        "Standard leaves your wording alone. Casual and Formal are allowed to reword for tone, and never change what "
        "you actually said."));
    row->setAccessibleName(title);
    row->setAccessibleDescription(summary);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(14, 0, 14, 0);
    line->setSpacing(10);
    line->addWidget(new Chevron(expanded, Pal::color(pal.softHex), row));
    QLabel* titleLabel = paneLabel(title, 13, QFont::DemiBold, pal.inkHex, row);
    titleLabel->setWordWrap(true); // beside a panel the summary keeps its place
    line->addWidget(titleLabel, 1);
    QLabel* summaryLabel = paneLabel(summary, 12, QFont::Normal, pal.softHex, row);
    summaryLabel->setObjectName(QStringLiteral("toneSummary"));
    line->addWidget(summaryLabel);
    return row;
}

QWidget* AIModelPaneView::makeToneCategoryRow(AppCategory category, QWidget* parent)
{
    const Pal& pal = Pal::of(m_scheme);
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("toneCategory.") + toRaw(category));
    row->setMinimumHeight(42);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(40, 0, 14, 0);
    line->setSpacing(12);
    const QString label = SettingsCopy::toneCategoryLabel(category);
    line->addWidget(paneLabel(label, 13, QFont::Normal, pal.inkHex, row));
    line->addStretch(1);
    auto* menu = new QComboBox(row);
    menu->setAccessibleName(label);
    const std::pair<CleanupTone, std::pair<const char*, const char*>> options[] = {
        {CleanupTone::standard, {"settings.cleanup.tone_standard", "Standard"}},
        {CleanupTone::casual, {"settings.cleanup.tone_casual", "Casual"}},
        {CleanupTone::formal, {"settings.cleanup.tone_formal", "Formal"}},
    };
    for (const auto& [tone, text] : options)
        menu->addItem(SettingsCopy::text(text.first, text.second), toRaw(tone));
    const auto it = m_in.toneProfiles.find(category);
    const CleanupTone current = it == m_in.toneProfiles.end() ? CleanupTone::standard : it->second;
    menu->setCurrentIndex(menu->findData(toRaw(current)));
    connect(menu, &QComboBox::activated, this, [this, menu, category](int index) {
        if (const auto tone = fromRaw<CleanupTone>(menu->itemData(index).toString()); tone && m_cb.onSetTone)
            m_cb.onSetTone(category, *tone);
    });
    line->addWidget(menu);
    return row;
}

EngineLegalNotice::EngineLegalNotice(const QString& engine, ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("engineLegalNotice"));
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    if (engine != QLatin1String("claude")) {
        setFixedHeight(0);
        return;
    }
    const Pal& pal = Pal::of(scheme);
    line->addWidget(new SBSymbol(QStringLiteral("info.circle"), Pal::color(pal.softHex), 11, this), 0, Qt::AlignTop);
    QLabel* text = paneLabel(L10n::string(QStringLiteral("claude_notice.long"), QStringLiteral("ClaudeNotice"),
                                 QStringLiteral("Uses your own installed Claude Code CLI, signed in as you. Tollvane "
                                                "never reads or stores that login. See our Terms or Anthropic's Usage "
                                                "Policies.")),
        11.5, QFont::Normal, pal.softHex, this);
    text->setObjectName(QStringLiteral("legalNoticeText"));
    text->setWordWrap(true);
    line->addWidget(text, 1);
}

} // namespace tollvane
