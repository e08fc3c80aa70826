#include "settings/help/views/HelpPageView.h"

#include "design/DesktopSymbol.h"
#include "design/L10n.h"
#include "design/QuietPal.h"
#include "design/views/QuietViews.h"

#include <QDesktopServices>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tollvane {

namespace {

QString helpText(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Library"), QString::fromUtf8(english));
}

QFont helpFont(double pixelSize, QFont::Weight weight)
{
    QFont f;
    f.setPixelSize(int(std::lround(pixelSize)));
    f.setWeight(weight);
    return f;
}

QLabel* helpLabel(const QString& text, double size, QFont::Weight weight, const QColor& color, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(helpFont(size, weight));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

// A rounded card on panelSub with a keyline inside its edge, clipped to its shape.
class HelpCardFrame : public QWidget {
public:
    HelpCardFrame(ColorScheme scheme, QWidget* parent)
        : QWidget(parent)
        , m_scheme(scheme)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QuietPal pal(m_scheme);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(pal.keyline, 1));
        p.setBrush(pal.panelSub);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }

private:
    ColorScheme m_scheme;
};

// The hairline over each row of a card.
class HelpTableRow : public QWidget {
public:
    HelpTableRow(ColorScheme scheme, QWidget* parent)
        : QWidget(parent)
        , m_scheme(scheme)
    {
        setFixedHeight(32);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(QRect(0, 0, width(), 1), QuietPal(m_scheme).hairline);
    }

private:
    ColorScheme m_scheme;
};

// A quick-link tile: the tinted icon square, the title, the subtitle; the whole tile is the button.
class HelpLinkTile : public QPushButton {
public:
    HelpLinkTile(const HelpShortcutCatalog::QuickLink& link, const QColor& tint, ColorScheme scheme, QWidget* parent)
        : QPushButton(parent)
        , m_link(link)
        , m_tint(tint)
        , m_scheme(scheme)
    {
        setObjectName(QStringLiteral("helpLink.") + link.id);
        setAccessibleName(link.title);
        setText(link.title);
        setCursor(Qt::PointingHandCursor);
        setFlat(true);
        setFixedHeight(16 + 28 + 12 + 18 + 2 + 16 + 16);
        setMinimumWidth(10);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QuietPal pal(m_scheme);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(pal.keyline, 1));
        p.setBrush(underMouse() ? pal.chromeHigh : pal.panelSub);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        QColor wash = m_tint;
        wash.setAlphaF(0.14f);
        const QRectF icon(16, 16, 28, 28);
        p.setPen(Qt::NoPen);
        p.setBrush(wash);
        p.drawRoundedRect(icon, 8, 8);
        const QPixmap glyph = DesktopSymbol::pixmap(m_link.symbol, m_tint, 13, devicePixelRatioF());
        if (!glyph.isNull())
            p.drawPixmap(QPointF(icon.center().x() - 6.5, icon.center().y() - 6.5), glyph);
        p.setPen(pal.ink);
        p.setFont(helpFont(13.5, QFont::DemiBold));
        const QRect title(16, 16 + 28 + 12, width() - 32, 18);
        p.drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
            p.fontMetrics().elidedText(m_link.title, Qt::ElideRight, title.width()));
        p.setPen(pal.soft);
        p.setFont(helpFont(12.5, QFont::Normal));
        const QRect subtitle(16, title.bottom() + 3, width() - 32, 17);
        p.drawText(subtitle, Qt::AlignLeft | Qt::AlignVCenter,
            p.fontMetrics().elidedText(m_link.subtitle, Qt::ElideRight, subtitle.width()));
    }

private:
    HelpShortcutCatalog::QuickLink m_link;
    QColor m_tint;
    ColorScheme m_scheme;
};

} // namespace

HelpPageView::HelpPageView(Inputs inputs, ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
    , m_scheme(scheme)
{
    setObjectName(QStringLiteral("helpPage"));
    const QuietPal pal(scheme);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, pal.panel);
    setPalette(background);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setPalette(background);
    auto* page = new QWidget(scroll);
    page->setAutoFillBackground(true);
    page->setPalette(background);
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(40, 32, 40, 32);
    centre->addStretch(0);
    m_content = new QWidget(page);
    m_content->setMaximumWidth(880);
    centre->addWidget(m_content, 1);
    centre->addStretch(0);
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    scroll->setWidget(page);
    outer->addWidget(scroll);
    rebuild();
}

const QMap<BlockInsertion::Kind, QString>& HelpPageView::labels()
{
    using K = BlockInsertion::Kind;
    static const QMap<K, QString> table {
        {K::h1, helpText("library.slash_menu.heading1", "Heading 1")},
        {K::h2, helpText("library.slash_menu.heading2", "Heading 2")},
        {K::h3, helpText("library.slash_menu.heading3", "Heading 3")},
        {K::bullet, helpText("library.slash_menu.bullet", "Bulleted list")},
        {K::ordered, helpText("library.slash_menu.ordered", "Numbered list")},
        {K::todo, helpText("library.slash_menu.todo", "To-do list")},
        {K::quote, helpText("library.slash_menu.quote", "Quote")},
        {K::codeFence, helpText("library.slash_menu.code", "Code block")},
        {K::divider, helpText("library.slash_menu.divider", "Divider")},
    };
    return table;
}

QColor HelpPageView::tint(HelpShortcutCatalog::QuickLinkTint tint, ColorScheme scheme)
{
    const QuietPal pal(scheme);
    switch (tint) {
    case HelpShortcutCatalog::QuickLinkTint::yellow:
        return pal.yellow;
    case HelpShortcutCatalog::QuickLinkTint::grape:
        return pal.grape;
    case HelpShortcutCatalog::QuickLinkTint::mint:
        return pal.mint;
    case HelpShortcutCatalog::QuickLinkTint::coral:
        return pal.coral;
    }
    return pal.ink;
}

void HelpPageView::rebuild()
{
    while (QLayoutItem* item = m_column->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    const QuietPal pal(m_scheme);
    m_links = HelpShortcutCatalog::quickLinks(m_inputs.docsURL, bool(m_inputs.onOpenConnectAI),
        bool(m_inputs.onOpenActionItems), bool(m_inputs.onOpenPhoneNotes));
    const HelpShortcutCatalog::LiveBindings live
        = m_inputs.liveBindings ? m_inputs.liveBindings() : HelpShortcutCatalog::LiveBindings {};
    m_sections = HelpShortcutCatalog::sections(live, labels());
    const QString status = m_inputs.statusText.value_or(QString()).trimmed();
    m_stuck = m_inputs.onReportProblem || m_inputs.onSendFeedback || !status.isEmpty();

    QLabel* title = helpLabel(helpText("library.help.title", "Help"), 26, QFont::DemiBold, pal.ink, m_content);
    QFont titleFont = title->font();
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.26);
    title->setFont(titleFont);
    title->setAccessibleName(title->text());
    m_column->addWidget(title);
    if (!m_links.isEmpty()) {
        m_column->addSpacing(24);
        m_column->addWidget(quickLinks(m_links, m_content));
    }
    if (!m_sections.isEmpty()) {
        m_column->addSpacing(24);
        auto* row = new QWidget(m_content);
        auto* cards = new QuietStackingRow(row);
        cards->setContentsMargins(0, 0, 0, 0);
        cards->setSpacing(24);
        for (const HelpShortcutCatalog::Section& section : m_sections)
            cards->addWidget(sectionCard(section, row), 1, Qt::AlignTop);
        m_column->addWidget(row);
    }
    if (m_stuck) {
        m_column->addSpacing(24);
        m_column->addWidget(stuckBar(m_content));
    }
    m_column->addStretch(1);
}

QWidget* HelpPageView::quickLinks(const QList<HelpShortcutCatalog::QuickLink>& links, QWidget* parent)
{
    auto* grid = new QWidget(parent);
    grid->setObjectName(QStringLiteral("helpQuickLinks"));
    grid->setAccessibleName(helpText("library.help.quick_links", "Quick links"));
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(12);
    layout->setVerticalSpacing(12);
    for (int c = 0; c < 3; ++c)
        layout->setColumnStretch(c, 1);
    for (int i = 0; i < links.size(); ++i) {
        const HelpShortcutCatalog::QuickLink link = links[i];
        auto* tile = new HelpLinkTile(link, tint(link.tint, m_scheme), m_scheme, grid);
        connect(tile, &QPushButton::clicked, this, [this, link] { open(link); });
        layout->addWidget(tile, i / 3, i % 3, Qt::AlignTop);
    }
    return grid;
}

void HelpPageView::open(const HelpShortcutCatalog::QuickLink& link)
{
    using T = HelpShortcutCatalog::QuickLinkTarget;
    const std::function<void()>* run = nullptr;
    switch (link.target) {
    case T::docs:
        if (m_inputs.openURL)
            m_inputs.openURL(link.url);
        else
            QDesktopServices::openUrl(link.url);
        return;
    case T::connectAI:
        run = &m_inputs.onOpenConnectAI;
        break;
    case T::actionItems:
        run = &m_inputs.onOpenActionItems;
        break;
    case T::phoneNotes:
        run = &m_inputs.onOpenPhoneNotes;
        break;
    }
    if (run && *run)
        (*run)();
}

QWidget* HelpPageView::sectionCard(const HelpShortcutCatalog::Section& section, QWidget* parent)
{
    const QuietPal pal(m_scheme);
    auto* card = new HelpCardFrame(m_scheme, parent);
    card->setObjectName(QStringLiteral("helpCard.") + section.id);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* heading = new QWidget(card);
    heading->setFixedHeight(40);
    auto* headingRow = new QHBoxLayout(heading);
    headingRow->setContentsMargins(16, 0, 16, 0);
    headingRow->addWidget(helpLabel(section.title, 13.5, QFont::DemiBold, pal.ink, heading));
    column->addWidget(heading);
    const auto row = [&](const QString& id) {
        auto* r = new HelpTableRow(m_scheme, card);
        r->setObjectName(QStringLiteral("helpRow.") + id);
        auto* line = new QHBoxLayout(r);
        line->setContentsMargins(16, 1, 16, 0);
        line->setSpacing(12);
        column->addWidget(r);
        return std::pair {r, line};
    };
    if (const auto* shortcuts = std::get_if<QList<HelpShortcutCatalog::ShortcutRow>>(&section.content)) {
        for (const HelpShortcutCatalog::ShortcutRow& shortcut : *shortcuts) {
            auto [r, line] = row(shortcut.id);
            line->addWidget(helpLabel(shortcut.label, 13, QFont::Normal, pal.ink, r));
            line->addStretch(1);
            auto* caps = new QHBoxLayout;
            caps->setSpacing(4);
            QStringList names;
            for (const QString& chordText : shortcut.keys)
                for (const QString& cap : HelpLiveBindings::caps(chordText)) {
                    auto* keycap = new QuietKeycapView(cap, QuietKeycap::Variant::help, r);
                    keycap->setScheme(m_scheme);
                    caps->addWidget(keycap);
                    names << cap;
                }
            line->addLayout(caps);
            r->setAccessibleName(shortcut.label + QLatin1Char(' ') + names.join(QLatin1Char('+')));
        }
    } else if (const auto* markdown = std::get_if<QList<HelpShortcutCatalog::MarkdownRow>>(&section.content)) {
        for (const HelpShortcutCatalog::MarkdownRow& md : *markdown) {
            auto [r, line] = row(md.code);
            QLabel* code = helpLabel(md.code, 12.5, QFont::Normal, pal.ink, r);
            QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            mono.setPixelSize(12);
            code->setFont(mono);
            code->setFixedWidth(112);
            line->addWidget(code);
            line->addWidget(helpLabel(md.description, 12.5, QFont::Normal, pal.soft, r));
            line->addStretch(1);
            r->setAccessibleName(md.code + QLatin1Char(' ') + md.description);
        }
    }
    column->addSpacing(4);
    return card;
}

QWidget* HelpPageView::stuckBar(QWidget* parent)
{
    const QuietPal pal(m_scheme);
    auto* bar = new HelpCardFrame(m_scheme, parent);
    bar->setObjectName(QStringLiteral("helpStuckBar"));
    bar->setAccessibleName(helpText("library.help.stuck_title", "Still stuck?"));
    // Narrow, the buttons and the status go under the title.
    auto* line = new QuietStackingRow(bar);
    line->setContentsMargins(16, 16, 16, 16);
    line->setSpacing(12);
    line->addWidget(helpLabel(helpText("library.help.stuck_title", "Still stuck?"), 13.5, QFont::DemiBold, pal.ink, bar));
    const auto button = [&](const QString& title, const QString& symbol, const QString& objectName,
                            const std::function<void()>& action) {
        auto* b = new QPushButton(title, bar);
        b->setObjectName(objectName);
        b->setCursor(Qt::PointingHandCursor);
        b->setFixedHeight(30);
        b->setFont(helpFont(13, QFont::Medium));
        b->setIcon(QIcon(DesktopSymbol::pixmap(symbol, pal.ink, 13, devicePixelRatioF())));
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: "
                                        "6px; padding: 0 16px; } QPushButton:hover { background: %4; }")
                             .arg(pal.chromeHigh.name(QColor::HexArgb), pal.ink.name(), pal.keyline.name(QColor::HexArgb),
                                 pal.chrome.name(QColor::HexArgb)));
        connect(b, &QPushButton::clicked, this, [action] { action(); });
        line->addWidget(b, 0, Qt::AlignLeft);
    };
    if (m_inputs.onSendFeedback)
        button(helpText("library.help.send_feedback", "Send feedback"), QStringLiteral("bubble.left"),
            QStringLiteral("helpSendFeedback"), m_inputs.onSendFeedback);
    if (m_inputs.onReportProblem)
        button(helpText("library.help.report_problem", "Report a problem"), QStringLiteral("ladybug"),
            QStringLiteral("helpReportProblem"), m_inputs.onReportProblem);
    line->addStretch(1);
    const QString status = m_inputs.statusText.value_or(QString()).trimmed();
    if (!status.isEmpty()) {
        auto* statusLine = new QHBoxLayout;
        statusLine->setSpacing(12);
        auto* dot = new QWidget(bar);
        dot->setFixedSize(7, 7);
        dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(pal.mint.name()));
        statusLine->addWidget(dot);
        QLabel* text = helpLabel(helpText("library.help.status_format", "Status: %@").replace(QStringLiteral("%@"), status),
            12.5, QFont::Normal, pal.soft, bar);
        text->setObjectName(QStringLiteral("helpStatus"));
        statusLine->addWidget(text);
        line->addLayout(statusLine);
    }
    return bar;
}

} // namespace tollvane
