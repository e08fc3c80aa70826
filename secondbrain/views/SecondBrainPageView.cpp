#include "secondbrain/views/SecondBrainPageView.h"

#include "design/Brand.h"
#include "design/Brutal.h"
#include "design/DesktopSymbol.h"
#include "design/L10n.h"
#include "design/Pal.h"
#include "design/views/QuietViews.h"
#include "graph/GraphIndexController.h"
#include "graph/views/GraphSceneView.h"
#include "platform/settings/UserDefaults.h"
#include "secondbrain/SecondBrainCompileService.h"
#include "secondbrain/SecondBrainTree.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace tollvane {

namespace {

const char kCursorKey[] = "wikiFeedBackfillCursor";

QString sbText(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Library"), QString::fromUtf8(english));
}

QString sbCss(const QColor& c, qreal alpha = 1.0)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF() * alpha);
}

QLabel* sbLabel(const QString& text, const QColor& color, int px, int weight, QWidget* parent = nullptr)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: %3; background: transparent")
                         .arg(sbCss(color))
                         .arg(px)
                         .arg(weight));
    return l;
}

// The colour emoji font, when one is installed.
std::optional<QString> sbEmojiFamily()
{
    static const std::optional<QString> family = []() -> std::optional<QString> {
        for (const QString& f : QFontDatabase::families())
            if (f.contains(QLatin1String("Color Emoji"), Qt::CaseInsensitive))
                return f;
        return std::nullopt;
    }();
    return family;
}

// An emoji glyph as a label, or none without a colour emoji font.
QLabel* sbEmoji(const QString& glyph, int px)
{
    const auto family = sbEmojiFamily();
    if (!family)
        return nullptr;
    auto* l = new QLabel(glyph);
    QFont font(*family);
    font.setPixelSize(px);
    l->setFont(font);
    l->setStyleSheet(QStringLiteral("background: transparent"));
    return l;
}

QLabel* sbSymbol(const QString& name, const QColor& color, int px)
{
    auto* l = new QLabel;
    l->setFixedSize(px + 2, px + 2);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(QStringLiteral("background: transparent"));
    const QPixmap pm = DesktopSymbol::pixmap(name, color, px, 2.0);
    if (!pm.isNull())
        l->setPixmap(pm);
    return l;
}

void sbClear(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Off the page at once (a row may be clearing its own list from its click), deleted after.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        else if (QLayout* inner = item->layout())
            sbClear(inner);
        delete item;
    }
}

QString sbPlainButtonStyle(const QColor& color)
{
    return QStringLiteral("QPushButton { color: %1; background: transparent; border: none; font-size: 12px; "
                          "font-weight: 700; padding: 0 } QPushButton:disabled { color: %2 }")
        .arg(sbCss(color), sbCss(color, 0.5));
}

// A full-width row that is one button: its pieces are children the clicks pass through.
class SecondBrainRowButton : public QPushButton {
public:
    explicit SecondBrainRowButton(QWidget* parent = nullptr)
        : QPushButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFlat(true);
        setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; text-align: left }"));
        m_line = new QHBoxLayout(this);
        m_line->setSpacing(9);
    }
    QHBoxLayout* line() const { return m_line; }
    void add(QWidget* w, int stretch = 0)
    {
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_line->addWidget(w, stretch);
    }
    QSize sizeHint() const override { return m_line->sizeHint(); }
    QSize minimumSizeHint() const override { return m_line->minimumSize(); }

private:
    QHBoxLayout* m_line;
};

// A label that shows one line, cut with an ellipsis where it does not fit; a shrinking one first gives up to 30 %
// of its type size.
class SecondBrainElidedLabel : public QLabel {
public:
    SecondBrainElidedLabel(const QString& text, Qt::TextElideMode mode, int shrinkFromPx = 0)
        : m_full(text)
        , m_mode(mode)
        , m_shrinkFrom(shrinkFromPx)
    {
        setTextFormat(Qt::PlainText);
        setMinimumWidth(20);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(text);
    }
    QString fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QLabel::resizeEvent(e);
        if (m_shrinkFrom > 0) {
            QFont f = font();
            const qreal floor = m_shrinkFrom * 0.7;
            qreal px = m_shrinkFrom;
            for (; px > floor; px -= 0.5) {
                f.setPixelSize(int(px));
                if (QFontMetrics(f).horizontalAdvance(m_full) <= width())
                    break;
            }
            f.setPixelSize(int(std::max(px, floor)));
            setFont(f);
        }
        setText(QFontMetrics(font()).elidedText(m_full, m_mode, width()));
    }

private:
    QString m_full;
    Qt::TextElideMode m_mode;
    int m_shrinkFrom = 0;
};

// The counters: as many equal cells a line as leave each the width it needs (`needed`), the rest on further
// lines, `gap` apart; so a page narrowed by a side panel moves counters down rather than cut their labels.
class SecondBrainStatGrid : public QLayout {
public:
    SecondBrainStatGrid(QWidget* parent, std::function<int(int)> needed, int gap)
        : QLayout(parent)
        , m_needed(std::move(needed))
        , m_gap(gap)
    {
        setContentsMargins(0, 0, 0, 0);
    }
    ~SecondBrainStatGrid() override
    {
        while (QLayoutItem* item = takeAt(0))
            delete item;
    }
    void addItem(QLayoutItem* item) override { m_items << item; }
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override
    {
        return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override { return {cell(), rowHeight(0, 1)}; }
    QSize sizeHint() const override
    {
        const int n = int(m_items.size());
        return {n * cell() + std::max(0, n - 1) * m_gap, rowHeight(0, n)};
    }
    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }

private:
    // The widest cell any counter needs.
    int cell() const
    {
        int widest = 0;
        for (int i = 0; i < m_items.size(); ++i)
            widest = std::max({widest, m_needed(i), m_items[i]->minimumSize().width()});
        return widest;
    }
    int rowHeight(int from, int to) const
    {
        int height = 0;
        for (int i = from; i < std::min(to, int(m_items.size())); ++i)
            height = std::max(height, m_items[i]->sizeHint().height());
        return height;
    }
    int arrange(const QRect& rect, bool place) const
    {
        const int n = int(m_items.size());
        if (n == 0)
            return 0;
        const int columns = std::clamp((rect.width() + m_gap) / std::max(1, cell() + m_gap), 1, n);
        const int width = (rect.width() - (columns - 1) * m_gap) / columns;
        int y = rect.top();
        for (int from = 0; from < n; from += columns) {
            const int height = rowHeight(from, from + columns);
            if (place)
                for (int i = from; i < std::min(n, from + columns); ++i)
                    m_items[i]->setGeometry(QRect(rect.left() + (i - from) * (width + m_gap), y, width, height));
            y += height + (from + columns < n ? m_gap : 0);
        }
        return y - rect.top();
    }

    QList<QLayoutItem*> m_items;
    std::function<int(int)> m_needed;
    int m_gap;
};

} // namespace

// The dashboard's block: panel face, keyline border and hard keyline shadow, a header over a rule, then a body.
class SecondBrainCard : public QWidget {
public:
    SecondBrainCard(ColorScheme scheme, qreal radius, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_scheme(scheme)
        , m_radius(radius)
    {
        auto* v = new QVBoxLayout(this);
        // Room for the border inside and the shadow outside the face.
        v->setContentsMargins(2, 2, 2 + 3, 2 + 3);
        v->setSpacing(0);
        m_header = new QHBoxLayout;
        m_header->setContentsMargins(16, 12, 16, 12);
        m_header->setSpacing(9);
        if (radius > 0) {
            v->addLayout(m_header);
            auto* rule = new QWidget;
            rule->setFixedHeight(1);
            rule->setStyleSheet(QStringLiteral("background: %1").arg(sbCss(Pal(scheme).keyline, 0.22)));
            v->addWidget(rule);
        }
        m_body = new QVBoxLayout;
        m_body->setSpacing(0);
        v->addLayout(m_body);
    }
    // A card without a header never installs its header row: it goes with the card.
    ~SecondBrainCard() override
    {
        if (!m_header->parent())
            delete m_header;
    }
    QHBoxLayout* header() const { return m_header; }
    QVBoxLayout* body() const { return m_body; }

    // The accent tile with its glyph, and the title.
    void setTitle(const QString& title, const QString& glyph, const QColor& accent)
    {
        auto* tile = new QLabel;
        tile->setFixedSize(20, 20);
        tile->setAlignment(Qt::AlignCenter);
        tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 6px").arg(sbCss(accent)));
        const QPixmap pm = DesktopSymbol::pixmap(glyph, Brand::ink(), 10, 2.0);
        if (!pm.isNull())
            tile->setPixmap(pm);
        m_header->addWidget(tile);
        auto* label = sbLabel(title, Pal(m_scheme).ink, 14, 800);
        label->setObjectName(QStringLiteral("secondBrainCardTitle"));
        m_header->addWidget(label);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Pal pal(m_scheme);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Brutal block;
        block.shape.cornerRadius = m_radius > 0 ? m_radius : 11;
        block.fill = pal.panel;
        block.ink = pal.keyline;
        const QRectF face = QRectF(rect()).adjusted(0, 0, -3, -3);
        block.behind(p, face);
        block.over(p, face);
    }

private:
    ColorScheme m_scheme;
    qreal m_radius;
    QHBoxLayout* m_header;
    QVBoxLayout* m_body;
};

SecondBrainPageView::SecondBrainPageView(ColorScheme scheme, Inputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_scheme(scheme)
    , m_in(std::move(inputs))
{
    setObjectName(QStringLiteral("secondBrainPage"));
    if (!m_in.now)
        m_in.now = [] { return QDateTime::currentDateTimeUtc(); };
    // Plain widgets (scroll bars, the search field's caret) take the page's colours.
    const Pal pal(scheme);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, pal.canvas);
    colours.setColor(QPalette::Base, pal.panel);
    colours.setColor(QPalette::Button, pal.panel);
    colours.setColor(QPalette::WindowText, pal.ink);
    colours.setColor(QPalette::Text, pal.ink);
    colours.setColor(QPalette::ButtonText, pal.ink);
    colours.setColor(QPalette::Mid, pal.faint);
    colours.setColor(QPalette::Dark, pal.keyline);
    colours.setColor(QPalette::Light, pal.panelSub);
    setPalette(colours);
    m_faces = new QStackedLayout(this);
    m_faces->setContentsMargins(0, 0, 0, 0);
    SecondBrainCompileService& service = SecondBrainCompileService::shared();
    connect(&service, &SecondBrainCompileService::runningChanged, this, [this] { refresh(); });
    connect(&service, &SecondBrainCompileService::runFinished, this, [this] {
        if (m_in.reload)
            m_in.reload();
    });
    connect(&SecondBrainReceiptStore::shared(), &SecondBrainReceiptStore::receiptsChanged, this, [this] { refresh(); });
    if (m_in.graphs)
        connect(m_in.graphs, &GraphIndexController::graphChanged, this, [this] { refresh(); });
    refresh();
}

void SecondBrainPageView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Pal(m_scheme).canvas);
}

std::optional<QString> SecondBrainPageView::root() const
{
    return m_in.vaultRoot ? m_in.vaultRoot() : std::nullopt;
}

bool SecondBrainPageView::locked() const
{
    return (m_in.lockState ? m_in.lockState() : vaultcrypto::VaultLockState::plaintext()).kind()
        == vaultcrypto::VaultLockState::Case::locked;
}

const SecondBrainPageMemo::Values& SecondBrainPageView::pageValues()
{
    return m_memo.values(m_in.generation ? m_in.generation() : 0, root(), m_in.docs);
}

SecondBrainDashboardStats::Stats SecondBrainPageView::stats()
{
    return SecondBrainDashboardStats::compute(pageValues(), m_in.graphs ? m_in.graphs->currentGraph() : std::nullopt);
}

void SecondBrainPageView::refresh()
{
    const bool scaffolded = m_memo.isScaffolded(m_in.generation ? m_in.generation() : 0, root(), [](const QString& r) {
        const auto plan = SecondBrainScaffold::plan(SecondBrainScaffolder::existingPaths(r));
        return plan.isEmpty();
    });
    m_showsDashboard = scaffolded;
    if (!scaffolded) {
        if (!m_empty && m_in.emptyState) {
            // In a box layout of its own, so its wrapped message gets the height its width needs.
            m_empty = new QWidget(this);
            auto* holder = new QVBoxLayout(m_empty);
            holder->setContentsMargins(0, 0, 0, 0);
            holder->addWidget(m_in.emptyState(sbText("library.second_brain.empty_title", "Second Brain"),
                sbText("library.second_brain.empty_message",
                    "Set up your Second Brain to let Tollvane compile and maintain a wiki from what you capture."),
                sbText("library.second_brain.setup_button", "Set up Second Brain"), [this] { setUpSecondBrain(); },
                m_empty));
            if (QPushButton* copy = makeCopyAgentPromptButton()) {
                holder->addWidget(copy, 0, Qt::AlignHCenter);
                holder->addSpacing(24);
            }
            m_faces->addWidget(m_empty);
        }
        if (m_empty)
            m_faces->setCurrentWidget(m_empty);
        return;
    }
    if (!m_dashboard)
        buildDashboard();
    m_faces->setCurrentWidget(m_dashboard);
    const SecondBrainDashboardStats::Stats s = stats();
    refreshHeader();
    refreshStats(s);
    refreshGraphCard(s);
    refreshBackfillCard();
    refreshPagesCard(s);
    refreshHealthCard();
    refreshInboxCard();
    refreshActivityCard();
}

void SecondBrainPageView::setUpSecondBrain()
{
    const std::optional<QString> r = root();
    if (!r)
        return;
    const vaultcrypto::VaultLockState state
        = m_in.lockState ? m_in.lockState() : vaultcrypto::VaultLockState::plaintext();
    if (state.kind() != vaultcrypto::VaultLockState::Case::locked)
        SecondBrainScaffolder::execute(SecondBrainScaffold::plan(SecondBrainScaffolder::existingPaths(*r)), *r, state);
    m_memo.forgetScaffoldAnswer();
    if (m_in.reload)
        m_in.reload();
    refresh();
}

void SecondBrainPageView::runSecondBrainCompileNow()
{
    const std::optional<QString> r = root();
    SecondBrainCompileService& service = SecondBrainCompileService::shared();
    if (!r || service.isRunning() || SecondBrainMaintainerGate::current().paused)
        return;
    service.start(*r);
}

// --- dashboard

void SecondBrainPageView::buildDashboard()
{
    const Pal pal(m_scheme);
    m_dashboard = new QScrollArea(this);
    m_dashboard->setObjectName(QStringLiteral("secondBrainDashboard"));
    m_dashboard->setWidgetResizable(true);
    m_dashboard->setFrameShape(QFrame::NoFrame);
    // Thin scroll bars in the page's tones, for the page and the lists inside its cards alike.
    m_dashboard->setStyleSheet(QStringLiteral("QScrollArea { background: %1 } "
                                              "QScrollBar:vertical { background: transparent; width: 8px; margin: 0 } "
                                              "QScrollBar::handle:vertical { background: %2; border-radius: 4px; min-height: 24px } "
                                              "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0 } "
                                              "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent }")
                                   .arg(sbCss(pal.canvas), sbCss(pal.faint, 0.6)));
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("secondBrainContent"));
    content->setStyleSheet(QStringLiteral("#secondBrainContent { background: %1 }").arg(sbCss(pal.canvas)));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(18);
    m_dashboard->setWidget(content);
    m_faces->addWidget(m_dashboard);

    // Header: emoji and title over the subtitle; then the pill and compile-now.
    auto* header = new QuietStackingRow;
    header->setSpacing(16);
    auto* left = new QVBoxLayout;
    left->setSpacing(4);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(9);
    if (QLabel* brain = sbEmoji(QString::fromUtf8("\xF0\x9F\xA7\xA0"), 20))
        titleRow->addWidget(brain);
    auto* title = sbLabel(sbText("library.nav.second_brain", "Second Brain"), pal.ink, 22, 800);
    title->setObjectName(QStringLiteral("secondBrainTitle"));
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    left->addLayout(titleRow);
    auto* subtitle = sbLabel(sbText("library.second_brain.header_subtitle",
                                 "Tollvane compiles what you capture into a wiki it maintains for you."),
        pal.soft, 13, 500);
    subtitle->setWordWrap(true);
    left->addWidget(subtitle);
    // Under the subtitle, so the header's controls keep their width on a narrow window.
    if (QPushButton* copy = makeCopyAgentPromptButton()) {
        copy->setStyleSheet(copy->styleSheet().replace(QStringLiteral("padding: 7px 12px"), QStringLiteral("padding: 7px 0")));
        left->addWidget(copy, 0, Qt::AlignLeft);
    }
    header->addLayout(left, 1);
    header->addSpacing(12);
    // Narrow, the header stands its controls under the title, and the button under the pill, each whole.
    auto* controls = new QuietStackingRow;
    controls->setSpacing(10);
    auto* pill = new QWidget;
    pill->setObjectName(QStringLiteral("secondBrainStatusPillFrame"));
    pill->setStyleSheet(QStringLiteral("#secondBrainStatusPillFrame { background: %1; border: 1px solid %2; border-radius: 15px }")
                            .arg(sbCss(pal.panel), sbCss(pal.keyline)));
    auto* pillLine = new QHBoxLayout(pill);
    pillLine->setContentsMargins(12, 7, 12, 7);
    pillLine->setSpacing(7);
    m_pillDot = new QLabel;
    m_pillDot->setFixedSize(7, 7);
    pillLine->addWidget(m_pillDot);
    m_pill = sbLabel(QString(), pal.ink, 12, 600);
    m_pill->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_pill->setObjectName(QStringLiteral("secondBrainStatusPill"));
    pillLine->addWidget(m_pill);
    controls->addWidget(pill, 0, Qt::AlignLeft);
    m_compileNow = new QPushButton(sbText("library.second_brain.compile_now", "Compile now"));
    m_compileNow->setObjectName(QStringLiteral("secondBrainCompileNow"));
    m_compileNow->setCursor(Qt::PointingHandCursor);
    m_compileNow->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; "
                                               "border-radius: 9px; padding: 8px 14px; font-size: 13px; font-weight: 700 } "
                                               "QPushButton:disabled { color: %4; background: %5; border-color: %6 }")
                                    .arg(sbCss(pal.ink), sbCss(pal.panel), sbCss(pal.keyline), sbCss(pal.ink, 0.5),
                                        sbCss(pal.panel, 0.5), sbCss(pal.keyline, 0.5)));
    connect(m_compileNow, &QPushButton::clicked, this, [this] { runSecondBrainCompileNow(); });
    controls->addWidget(m_compileNow, 0, Qt::AlignLeft);
    header->addLayout(controls);
    header->setAlignment(controls, Qt::AlignTop);
    column->addLayout(header);

    // Stat strip: each counter as wide as its label needs at its full size, beside its number.
    auto stats = std::make_shared<QList<std::function<int()>>>();
    auto* strip = new SecondBrainStatGrid(
        nullptr, [stats](int i) { return i < stats->size() ? stats->at(i)() : 0; }, 10);
    column->addLayout(strip);
    const std::pair<const char*, const char*> labels[] = {{"library.second_brain.stat_wiki_pages", "Wiki pages"},
        {"library.second_brain.stat_sources", "Sources compiled"}, {"library.second_brain.stat_inbox", "Inbox queued"},
        {"library.second_brain.stat_links", "Links"}, {"library.second_brain.stat_orphans", "Orphan pages"}};
    static const char* const names[] = {"wikiPages", "sourcesCompiled", "inboxQueued", "links", "orphanPages"};
    for (int i = 0; i < 5; ++i) {
        auto* card = new SecondBrainCard(m_scheme, 0);
        auto* body = new QVBoxLayout;
        body->setContentsMargins(13, 11, 13, 11);
        body->setSpacing(3);
        auto* valueRow = new QHBoxLayout;
        valueRow->setSpacing(5);
        auto* value = sbLabel(QStringLiteral("0"), pal.ink, 21, 800);
        value->setObjectName(QStringLiteral("secondBrainStat.") + QLatin1String(names[i]));
        valueRow->addWidget(value);
        auto* warn = sbSymbol(QStringLiteral("triangle.fill"), Brand::coral(), 9);
        warn->setObjectName(QStringLiteral("secondBrainStatWarn"));
        warn->hide();
        valueRow->addWidget(warn);
        valueRow->addStretch(1);
        body->addLayout(valueRow);
        auto* label = new SecondBrainElidedLabel(sbText(labels[i].first, labels[i].second).toUpper(), Qt::ElideRight, 10);
        label->setObjectName(QStringLiteral("secondBrainStatLabel"));
        label->setAccessibleName(label->fullText());
        label->setStyleSheet(QStringLiteral("color: %1; background: transparent").arg(sbCss(pal.soft)));
        QFont labelFont = label->font();
        labelFont.setPixelSize(10);
        labelFont.setWeight(QFont::ExtraBold);
        label->setFont(labelFont);
        body->addWidget(label);
        card->body()->addLayout(body);
        strip->addWidget(card);
        m_statValues << value;
        m_statWarns << warn;
        // The card's sides (2 and 5) and the body's (13 each) around the wider of the label and the number.
        stats->append([labelFont, text = label->fullText(), value, warn] {
            const int number = value->sizeHint().width() + (warn->isVisible() ? 5 + warn->sizeHint().width() : 0);
            return std::max(QFontMetrics(labelFont).horizontalAdvance(text), number) + 2 + 5 + 2 * 13;
        });
    }

    // The grid: the left column takes what the fixed right column leaves.
    auto* grid = new QuietStackingRow;
    grid->setSpacing(14);
    auto* leftColumn = new QVBoxLayout;
    leftColumn->setSpacing(14);
    auto* rightHolder = new QWidget;
    rightHolder->setObjectName(QStringLiteral("secondBrainRightColumn"));
    rightHolder->setFixedWidth(340);
    auto* rightColumn = new QVBoxLayout(rightHolder);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    rightColumn->setSpacing(14);

    m_graphCard = new SecondBrainCard(m_scheme, 12);
    m_graphCard->setObjectName(QStringLiteral("secondBrainGraphCard"));
    m_graphCard->setTitle(sbText("library.second_brain.graph_title", "Graph"), QStringLiteral("circle.grid.3x3.fill"), Brand::yellow());
    m_graphCard->header()->addStretch(1);
    auto* expand = new QPushButton(sbText("library.second_brain.expand_graph", "Expand"));
    expand->setObjectName(QStringLiteral("secondBrainExpandGraph"));
    expand->setCursor(Qt::PointingHandCursor);
    expand->setStyleSheet(sbPlainButtonStyle(Brand::pond()));
    connect(expand, &QPushButton::clicked, this, [this] {
        if (m_in.openGraphPage)
            m_in.openGraphPage();
    });
    m_graphCard->header()->addWidget(expand);
    auto* graphBody = new QWidget;
    graphBody->setFixedHeight(260);
    auto* graphLayout = new QVBoxLayout(graphBody);
    graphLayout->setContentsMargins(3, 0, 3, 3);
    m_graphEmpty = new QLabel;
    m_graphEmpty->setObjectName(QStringLiteral("secondBrainGraphEmpty"));
    m_graphEmpty->setAlignment(Qt::AlignCenter);
    m_graphEmpty->setWordWrap(true);
    m_graphEmpty->setTextFormat(Qt::RichText);
    const QString mapGlyph = sbEmojiFamily() ? QStringLiteral("<div style=\"font-family: '%1'; font-size: 22px\">%2</div>")
                                                   .arg(*sbEmojiFamily(), QString::fromUtf8("\xF0\x9F\x97\xBA\xEF\xB8\x8F"))
                                             : QString();
    m_graphEmpty->setText(mapGlyph
        + QStringLiteral("<div style=\"color: %1; font-size: 13px; font-weight: 500\">%2</div>")
              .arg(sbCss(pal.soft), sbText("library.second_brain.graph_empty", "Your graph appears as pages get compiled.").toHtmlEscaped()));
    m_graphEmpty->setAccessibleName(sbText("library.second_brain.graph_empty", "Your graph appears as pages get compiled."));
    graphLayout->addWidget(m_graphEmpty);
    m_graphCard->body()->addWidget(graphBody);
    leftColumn->addWidget(m_graphCard);

    // The backfill card: its own row layout, in the block style.
    m_backfillCard = new SecondBrainCard(m_scheme, 0);
    m_backfillCard->setObjectName(QStringLiteral("wikiFeedBackfillCard"));
    auto* shell = new QHBoxLayout;
    shell->setContentsMargins(16, 14, 16, 14);
    shell->setSpacing(14);
    if (QLabel* box = sbEmoji(QString::fromUtf8("\xF0\x9F\x93\xA6"), 26))
        shell->addWidget(box);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_backfillTitle = sbLabel(QString(), pal.ink, 14, 800);
    m_backfillTitle->setObjectName(QStringLiteral("wikiFeedBackfillTitle"));
    texts->addWidget(m_backfillTitle);
    m_backfillSubtitle = sbLabel(QString(), pal.soft, 12, 500);
    m_backfillSubtitle->setObjectName(QStringLiteral("wikiFeedBackfillSubtitle"));
    m_backfillTitle->setWordWrap(true);
    m_backfillSubtitle->setWordWrap(true);
    texts->addWidget(m_backfillSubtitle);
    m_backfillBar = new QWidget;
    m_backfillBar->setFixedHeight(6);
    texts->addWidget(m_backfillBar);
    shell->addLayout(texts, 1);
    m_backfillButton = new QPushButton(sbText("library.second_brain.wiki_feed_backfill_button", "Sync existing notes"));
    m_backfillButton->setObjectName(QStringLiteral("wikiFeedBackfillButton"));
    m_backfillButton->setCursor(Qt::PointingHandCursor);
    connect(m_backfillButton, &QPushButton::clicked, this, [this] { startWikiFeedBackfillSync(true); });
    shell->addWidget(m_backfillButton);
    m_backfillCard->body()->addLayout(shell);
    leftColumn->addWidget(m_backfillCard);

    m_pagesCard = new SecondBrainCard(m_scheme, 12);
    m_pagesCard->setObjectName(QStringLiteral("secondBrainPagesCard"));
    m_pagesCard->setTitle(sbText("library.second_brain.folder_title", "Pages"), QStringLiteral("line.3.horizontal"), Brand::sky());
    m_pagesCard->header()->addStretch(1);
    m_pagesCount = sbLabel(QString(), pal.soft, 12, 500);
    m_pagesCount->setObjectName(QStringLiteral("secondBrainPagesCount"));
    m_pagesCard->header()->addWidget(m_pagesCount);
    auto* pagesBody = new QVBoxLayout;
    pagesBody->setContentsMargins(0, 10, 0, 10);
    pagesBody->setSpacing(8);
    auto* field = new QWidget;
    field->setObjectName(QStringLiteral("secondBrainPagesSearchField"));
    field->setStyleSheet(QStringLiteral("#secondBrainPagesSearchField { background: %1; border: 1px solid %2; border-radius: 8px }")
                             .arg(sbCss(pal.canvas), sbCss(pal.keyline, 0.5)));
    auto* fieldLine = new QHBoxLayout(field);
    fieldLine->setContentsMargins(10, 7, 10, 7);
    fieldLine->setSpacing(7);
    fieldLine->addWidget(sbSymbol(QStringLiteral("magnifyingglass"), pal.soft, 11));
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("secondBrainPagesSearch"));
    m_search->setPlaceholderText(sbText("library.second_brain.pages_search_placeholder", "Search pages"));
    m_search->setFrame(false);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: transparent; border: none; font-size: 12.5px; font-weight: 500 }")
                                .arg(sbCss(pal.ink)));
    QPalette searchPalette = m_search->palette();
    searchPalette.setColor(QPalette::PlaceholderText, pal.faint);
    m_search->setPalette(searchPalette);
    connect(m_search, &QLineEdit::textChanged, this, [this] { refreshPageRows(); });
    fieldLine->addWidget(m_search, 1);
    auto* fieldHolder = new QHBoxLayout;
    fieldHolder->setContentsMargins(14, 0, 14, 0);
    fieldHolder->addWidget(field);
    pagesBody->addLayout(fieldHolder);
    m_searchEmpty = sbLabel(sbText("library.second_brain.pages_search_empty", "No pages match that search."), pal.soft, 12, 500);
    m_searchEmpty->setObjectName(QStringLiteral("secondBrainPagesSearchEmpty"));
    m_searchEmpty->setContentsMargins(14, 14, 14, 14);
    pagesBody->addWidget(m_searchEmpty);
    m_rowsScroll = new QScrollArea;
    m_rowsScroll->setWidgetResizable(true);
    m_rowsScroll->setFrameShape(QFrame::NoFrame);
    m_rowsScroll->setMaximumHeight(260);
    m_rowsScroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent }"));
    auto* rowsHolder = new QWidget;
    rowsHolder->setStyleSheet(QStringLiteral("background: transparent"));
    m_rows = new QVBoxLayout(rowsHolder);
    m_rows->setContentsMargins(14, 0, 14, 0);
    m_rows->setSpacing(1);
    m_rowsScroll->setWidget(rowsHolder);
    pagesBody->addWidget(m_rowsScroll);
    auto* system = new QVBoxLayout;
    system->setContentsMargins(14, 0, 14, 0);
    system->setSpacing(1);
    struct SystemRow {
        const char* name;
        const char* key;
        const char* english;
        QString path;
    };
    const SystemRow systemRows[] = {{"Index", "library.second_brain.system_index", "master catalog", SecondBrainPaths::index},
        {"Log", "library.second_brain.system_log", "%d entries", SecondBrainPaths::log},
        {"Schema", "library.second_brain.system_schema", "the rules your brain follows", SecondBrainPaths::schema}};
    for (const SystemRow& row : systemRows) {
        auto* button = new SecondBrainRowButton;
        button->setObjectName(QStringLiteral("secondBrainSystemRow"));
        button->setAccessibleName(row.path);
        button->line()->setContentsMargins(6, 6, 6, 6);
        button->add(sbSymbol(QStringLiteral("gearshape"), pal.soft, 10));
        button->add(sbLabel(QString::fromLatin1(row.name), pal.soft, 14, 500));
        button->line()->addSpacing(8);
        auto* caption = sbLabel(sbText(row.key, row.english), pal.faint, 12, 500);
        if (row.path == SecondBrainPaths::log)
            m_logCaption = caption;
        button->add(caption);
        button->line()->addStretch(1);
        connect(button, &QPushButton::clicked, this, [this, path = row.path] { openPage(path); });
        system->addWidget(button);
    }
    pagesBody->addLayout(system);
    m_pagesCard->body()->addLayout(pagesBody);
    leftColumn->addWidget(m_pagesCard);
    leftColumn->addStretch(1);

    m_healthCard = new SecondBrainCard(m_scheme, 12);
    m_healthCard->setObjectName(QStringLiteral("secondBrainHealthCard"));
    m_healthCard->setTitle(sbText("library.second_brain.health_title", "Wiki health"), QStringLiteral("checkmark.seal.fill"), Brand::mint());
    m_healthCard->header()->addStretch(1);
    auto* lintNow = new QPushButton(sbText("library.second_brain.lint_now", "Lint now"));
    lintNow->setObjectName(QStringLiteral("secondBrainLintNow"));
    lintNow->setCursor(Qt::PointingHandCursor);
    lintNow->setStyleSheet(sbPlainButtonStyle(Brand::pond()));
    connect(lintNow, &QPushButton::clicked, this, [this] {
        if (m_in.reload)
            m_in.reload();
    });
    m_healthCard->header()->addWidget(lintNow);
    m_healthCard->body()->setContentsMargins(16, 13, 16, 13);
    m_healthCard->body()->setSpacing(8);
    rightColumn->addWidget(m_healthCard);

    m_inboxCard = new SecondBrainCard(m_scheme, 12);
    m_inboxCard->setObjectName(QStringLiteral("secondBrainInboxCard"));
    m_inboxCard->setTitle(sbText("library.second_brain.inbox_title", "Inbox"), QStringLiteral("arrow.down"), Brand::grape());
    m_inboxCard->header()->addStretch(1);
    auto* inboxPath = sbLabel(QStringLiteral("second-brain/inbox"), pal.faint, 11, 500);
    inboxPath->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_inboxCard->header()->addWidget(inboxPath);
    m_inboxCard->body()->setContentsMargins(16, 13, 16, 13);
    rightColumn->addWidget(m_inboxCard);

    m_activityCard = new SecondBrainCard(m_scheme, 12);
    m_activityCard->setObjectName(QStringLiteral("secondBrainActivityCard"));
    m_activityCard->setTitle(sbText("library.second_brain.log_title", "Recent activity"), QStringLiteral("pencil"), Brand::pond());
    m_activityCard->header()->addStretch(1);
    m_activityCard->body()->setContentsMargins(16, 13, 16, 13);
    rightColumn->addWidget(m_activityCard);
    rightColumn->addStretch(1);

    grid->addLayout(leftColumn, 1);
    grid->addWidget(rightHolder, 0, Qt::AlignTop);
    column->addLayout(grid);
    column->addSpacing(14);
    column->addWidget(makeExplainer());
    column->addStretch(1);
    column->addSpacing(10);
}

QPushButton* SecondBrainPageView::makeCopyAgentPromptButton()
{
    if (!m_in.copyAgentPrompt)
        return nullptr;
    auto* button = new QPushButton;
    button->setObjectName(QStringLiteral("secondBrainCopyAgentPrompt"));
    button->setCursor(Qt::PointingHandCursor);
    button->setFlat(true);
    button->setIconSize(QSize(11, 11));
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; "
                                         "font-size: 12.5px; font-weight: 700; padding: 7px 12px }")
                              .arg(sbCss(Brand::pond())));
    connect(button, &QPushButton::clicked, this, [this] { copyAgentPrompt(); });
    m_copyAgentPromptButtons.append(button);
    refreshCopyAgentPromptButtons();
    return button;
}

void SecondBrainPageView::refreshCopyAgentPromptButtons()
{
    const QString text = m_agentPromptCopied
        ? sbText("library.second_brain.agent_prompt_copied", "Copied to clipboard. See How this works below.")
        : sbText("library.second_brain.copy_agent_prompt", "Copy agent prompt");
    const QPixmap symbol = m_agentPromptCopied
        ? DesktopSymbol::pixmapOrGlyph(QStringLiteral("checkmark"), QStringLiteral("\u2713"), Brand::pond(), 11, true)
        : DesktopSymbol::pixmapOrGlyph(QStringLiteral("sparkles"), QStringLiteral("\u2726"), Brand::pond(), 11, true);
    for (const auto& button : std::as_const(m_copyAgentPromptButtons)) {
        if (!button)
            continue;
        button->setText(text);
        button->setIcon(QIcon(symbol));
    }
}

void SecondBrainPageView::copyAgentPrompt()
{
    if (!m_in.copyAgentPrompt)
        return;
    m_in.copyAgentPrompt();
    m_agentPromptCopied = true;
    refreshCopyAgentPromptButtons();
    // An earlier click's reset is not cancelled: the label returns 1.4 s after the first of quick clicks.
    QTimer::singleShot(agentPromptCopiedMs, this, [this] {
        m_agentPromptCopied = false;
        refreshCopyAgentPromptButtons();
    });
}

namespace {

// The explainer's card: panel fill, a 2.5-point keyline border and the same shape as a hard shadow 3 points off.
class SecondBrainExplainerCard : public QWidget {
public:
    SecondBrainExplainerCard(ColorScheme scheme, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_pal(scheme)
    {
        setContentsMargins(16, 12, 16 + 3, 12 + 3);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(rect()).adjusted(1.25, 1.25, -3 - 1.25, -3 - 1.25);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_pal.keyline);
        painter.drawRoundedRect(card.translated(3, 3), 12, 12);
        painter.setBrush(m_pal.panel);
        painter.setPen(QPen(m_pal.keyline, 2.5));
        painter.drawRoundedRect(card, 12, 12);
    }

private:
    Pal m_pal;
};

} // namespace

QWidget* SecondBrainPageView::makeExplainer()
{
    const Pal pal(m_scheme);
    auto* card = new SecondBrainExplainerCard(m_scheme);
    card->setObjectName(QStringLiteral("secondBrainExplainer"));
    auto* column = new QVBoxLayout(card);
    column->setSpacing(0);
    auto* toggle = new QPushButton(sbText("library.second_brain.explainer_toggle", "How this works"));
    toggle->setObjectName(QStringLiteral("secondBrainExplainerToggle"));
    toggle->setAccessibleName(QStringLiteral("secondBrainExplainerToggle"));
    toggle->setCheckable(true);
    toggle->setCursor(Qt::PointingHandCursor);
    toggle->setFlat(true);
    toggle->setIconSize(QSize(10, 10));
    toggle->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; "
                                         "font-size: 12.5px; font-weight: 700; padding: 0; text-align: left }")
                              .arg(sbCss(pal.ink)));
    column->addWidget(toggle, 0, Qt::AlignLeft);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("secondBrainExplainerContent"));
    auto* texts = new QVBoxLayout(content);
    texts->setContentsMargins(0, 10, 0, 0);
    texts->setSpacing(8);
    for (const auto& [key, english] :
        {std::pair {"library.second_brain.explainer_what_it_is",
             "Your Second Brain is a markdown wiki, built from your own dictation and meeting notes."},
            std::pair {"library.second_brain.explainer_how_it_fills",
                "Captures wait in its inbox until you press Compile now; then Tollvane files them into wiki pages "
                "and links related ones."},
            std::pair {"library.second_brain.explainer_how_to_connect",
                "To let an AI agent read and add to it, click Copy agent prompt above, then paste the result into "
                "the agent."}}) {
        auto* text = sbLabel(sbText(key, english), pal.soft, 13, 500);
        text->setWordWrap(true);
        texts->addWidget(text);
    }
    content->hide();
    column->addWidget(content);
    const auto chevron = [pal](bool open) {
        return QIcon(open ? DesktopSymbol::pixmapOrGlyph(QStringLiteral("chevron.down"), QStringLiteral("\u25BE"), pal.ink, 10, true)
                          : DesktopSymbol::pixmapOrGlyph(QStringLiteral("chevron.right"), QStringLiteral("\u25B8"), pal.ink, 10, true));
    };
    toggle->setIcon(chevron(false));
    connect(toggle, &QPushButton::toggled, content, [content, toggle, chevron](bool open) {
        content->setVisible(open);
        toggle->setIcon(chevron(open));
    });
    return card;
}

void SecondBrainPageView::refreshHeader()
{
    const Pal pal(m_scheme);
    const SecondBrainMaintainerGate::Decision gate = SecondBrainMaintainerGate::current();
    m_pill->setText(gate.paused ? sbText("library.second_brain.status_paused", "Paused: cleanup is off")
                                : L10n::format(sbText("library.second_brain.status_watching", "Compiles on Compile now · %@"),
                                      {SecondBrainStatusPill::providerDisplayName(gate.provider)}));
    m_pillDot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px").arg(sbCss(gate.paused ? pal.faint : Brand::mint())));
    m_compileNow->setEnabled(!gate.paused && !SecondBrainCompileService::shared().isRunning());
}

void SecondBrainPageView::refreshStats(const SecondBrainDashboardStats::Stats& s)
{
    const int values[] = {s.wikiPages, s.sourcesCompiled, s.inboxQueued, s.links, s.orphanPages};
    for (int i = 0; i < 5; ++i)
        m_statValues[i]->setText(QString::number(values[i]));
    m_statWarns[4]->setVisible(s.orphanPages > 0);
}

void SecondBrainPageView::refreshGraphCard(const SecondBrainDashboardStats::Stats& s)
{
    const bool hasPages = s.wikiPages >= 1;
    m_graphEmpty->setVisible(!hasPages || !m_in.graphs);
    if (hasPages && m_in.graphs && !m_graphScene) {
        GraphSceneView::Inputs inputs;
        inputs.onOpenNote = m_in.openNote;
        inputs.docs = m_in.docs;
        inputs.vaultRoot = m_in.vaultRoot;
        inputs.lockState = m_in.lockState;
        inputs.scope = [](const VaultGraph& graph) { return SecondBrainGraphFilter::apply(graph, SecondBrainPaths::wikiPrefix); };
        m_graphScene = new GraphSceneView(m_scheme, *m_in.graphs, std::move(inputs));
        m_graphScene->setObjectName(QStringLiteral("secondBrainGraphScene"));
        m_graphEmpty->parentWidget()->layout()->addWidget(m_graphScene);
        m_graphScene->reload();
    }
    if (m_graphScene)
        m_graphScene->setVisible(hasPages);
}

QList<WikiFeedBackfillPlan::Note> SecondBrainPageView::backfillNotes() const
{
    const std::optional<QString> r = root();
    if (!r || !m_in.docs)
        return {};
    QStringList paths;
    for (const VaultDoc& doc : m_in.docs())
        paths << doc.path;
    return WikiFeedBackfillPlan::eligible(paths, *r);
}

void SecondBrainPageView::refreshBackfillCard()
{
    const Pal pal(m_scheme);
    enum class Face { locked, running, offer, checked, none };
    Face face = Face::none;
    qsizetype eligible = 0;
    if (locked()) {
        face = Face::locked;
    } else if (m_backfillRunning && m_backfillProgress) {
        face = Face::running;
    } else {
        eligible = backfillNotes().size();
        // A run that walked every one of these notes and fed none: running it again would do the same, so the
        // card says what happened instead of offering the notes as not yet synced. After a restart only the kept
        // cursor tells of that run; the feed step takes no note, so a run that reached the end fed none.
        const bool fedNone = !m_backfillProgress
            || (m_backfillProgress->fed == 0 && m_backfillProgress->total >= eligible);
        const bool walked
            = fedNone && UserDefaults::standard().integer(QString::fromLatin1(kCursorKey)) >= eligible;
        face = eligible == 0 ? Face::none : (walked ? Face::checked : Face::offer);
    }
    m_backfillCard->setVisible(face != Face::none);
    const QString button = sbText("library.second_brain.wiki_feed_backfill_button", "Sync existing notes");
    bool primary = true;
    bool enabled = false;
    std::optional<double> fraction;
    switch (face) {
    case Face::locked:
        m_backfillTitle->setText(sbText("library.second_brain.wiki_feed_backfill_locked_title", "Unlock your vault to sync existing notes"));
        m_backfillSubtitle->hide();
        break;
    case Face::running: {
        const WikiFeedBackfillProgress& p = *m_backfillProgress;
        m_backfillTitle->setText(sbText("library.second_brain.wiki_feed_backfill_running_title", "Syncing your notes…"));
        m_backfillSubtitle->setText(m_in.backfillRunningCount ? m_in.backfillRunningCount(p.fed, p.skipped, p.total) : QString());
        m_backfillSubtitle->show();
        fraction = p.total < 1 ? 0.0 : double(p.fed + p.skipped) / double(p.total);
        primary = false;
        break;
    }
    case Face::offer:
        m_backfillTitle->setText(button);
        m_backfillSubtitle->setText(L10n::format(sbText("library.second_brain.wiki_feed_backfill_offer_subtitle",
                                                     "%d notes not yet synced · safe to run again anytime"),
            {qint64(eligible)}));
        m_backfillSubtitle->show();
        enabled = true;
        break;
    case Face::checked:
        m_backfillTitle->setText(sbText("library.second_brain.wiki_feed_backfill_checked_title", "Existing notes checked"));
        m_backfillSubtitle->setText(L10n::format(sbText("library.second_brain.wiki_feed_backfill_checked_subtitle",
                                                     "%d notes checked, none new for the wiki · captures reach it through its inbox"),
            {qint64(eligible)}));
        m_backfillSubtitle->show();
        primary = false;
        break;
    case Face::none:
        return;
    }
    m_backfillBar->setVisible(fraction.has_value());
    if (fraction) {
        const double f = std::clamp(*fraction, 0.0, 1.0);
        m_backfillBar->setStyleSheet(
            QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %1, stop:%2 %1, stop:%3 %4, stop:1 %4); border-radius: 4px")
                .arg(sbCss(Brand::yellow()))
                .arg(f)
                .arg(std::min(1.0, f + 0.0001))
                .arg(sbCss(pal.faint, 0.3)));
    }
    const QColor text = primary ? Brand::ink() : pal.ink;
    const QColor fill = primary ? Brand::yellow() : pal.panel;
    m_backfillButton->setEnabled(enabled);
    m_backfillButton->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 9px; "
                                                   "padding: 8px 14px; font-size: 13px; font-weight: 700 } "
                                                   "QPushButton:disabled { color: %4; background: %5; border-color: %6 }")
                                        .arg(sbCss(text), sbCss(fill), sbCss(pal.keyline), sbCss(text, 0.5), sbCss(fill, 0.5),
                                            sbCss(pal.keyline, 0.5)));
}

void SecondBrainPageView::startWikiFeedBackfillSync(bool resetCursor)
{
    const std::optional<QString> r = root();
    if (!r || locked() || m_backfillRunning)
        return;
    const QList<WikiFeedBackfillPlan::Note> notes = backfillNotes();
    if (notes.isEmpty())
        return;
    if (resetCursor)
        UserDefaults::standard().set(QString::fromLatin1(kCursorKey), 0);
    m_backfillRunning = true;
    m_backfillProgress = WikiFeedBackfillProgress {0, 0, qint64(notes.size())};
    refresh();
    const qint64 cursor = UserDefaults::standard().integer(QString::fromLatin1(kCursorKey));
    QTimer::singleShot(0, this, [this, notes, root = *r, cursor] { backfillStep(notes, root, cursor); });
}

void SecondBrainPageView::backfillStep(QList<WikiFeedBackfillPlan::Note> notes, QString vaultRoot, qint64 cursor)
{
    if (locked()) {
        m_backfillRunning = false;
        refresh();
        return;
    }
    const vaultcrypto::VaultLockState state = m_in.lockState ? m_in.lockState() : vaultcrypto::VaultLockState::plaintext();
    const auto result = WikiFeedBackfillRunner::runOneBatch(vaultRoot, notes, cursor, *m_backfillProgress, state, m_in.now);
    UserDefaults::standard().set(QString::fromLatin1(kCursorKey), result.nextCursor);
    m_backfillProgress = result.progress;
    if (!result.complete) {
        refreshBackfillCard();
        QTimer::singleShot(0, this, [this, notes, vaultRoot, next = result.nextCursor] { backfillStep(notes, vaultRoot, next); });
        return;
    }
    m_backfillRunning = false;
    if (m_in.reload)
        m_in.reload();
    refresh();
}

void SecondBrainPageView::refreshPagesCard(const SecondBrainDashboardStats::Stats& s)
{
    m_pagesCard->setVisible(s.wikiPages >= 1);
    QString count = L10n::format(sbText("library.second_brain.pages_count", "%d pages"), {qint64(s.wikiPages)});
    const auto age = SecondBrainReceiptViews::newestUpdatedAge(SecondBrainReceiptStore::shared().receipts(), m_in.now());
    if (age && m_in.updatedAge)
        count += QStringLiteral(" · ") + m_in.updatedAge(*age);
    m_pagesCount->setText(count);
    m_logCaption->setText(L10n::format(sbText("library.second_brain.system_log", "%d entries"), {qint64(s.sourcesCompiled)}));
    refreshPageRows();
}

void SecondBrainPageView::toggleFolder(const QString& path)
{
    QSet<QString> set = m_expandedFolders.value_or(SecondBrainPagesTree::defaultExpanded(pageValues().relativePaths));
    if (!set.remove(path))
        set.insert(path);
    m_expandedFolders = set;
    refreshPageRows();
}

void SecondBrainPageView::refreshPageRows()
{
    if (!m_rows)
        return;
    const Pal pal(m_scheme);
    const SecondBrainPageMemo::Values& values = pageValues();
    const QSet<QString> expanded = m_expandedFolders.value_or(SecondBrainPagesTree::defaultExpanded(values.relativePaths));
    const QList<SecondBrainPagesTree::Row> rows = SecondBrainPagesTree::rows(values.relativePaths, expanded, m_search->text());
    const bool noMatch = rows.isEmpty() && !m_search->text().trimmed().isEmpty();
    m_searchEmpty->setVisible(noMatch);
    m_rowsScroll->setVisible(!noMatch);
    sbClear(m_rows);
    const auto compiled = SecondBrainReceiptViews::lastCompiled(SecondBrainReceiptStore::shared().receipts());
    for (const SecondBrainPagesTree::Row& row : rows) {
        auto* button = new SecondBrainRowButton;
        button->line()->setContentsMargins(22 * row.depth, 6, 6, 6);
        button->setAccessibleName(row.path);
        if (row.isDirectory) {
            button->setObjectName(QStringLiteral("secondBrainFolderToggle-") + row.path);
            button->add(sbSymbol(row.isExpanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), pal.soft, 9));
            if (QLabel* folder = sbEmoji(QString::fromUtf8("\xF0\x9F\x93\x81"), 12))
                button->add(folder);
            auto* name = sbLabel(row.name, pal.ink, 14, 500);
            name->setObjectName(QStringLiteral("secondBrainFolderName"));
            button->add(name);
            button->line()->addStretch(1);
            if (row.fileCount) {
                auto* count = sbLabel(QString::number(*row.fileCount), pal.faint, 12, 500);
                count->setObjectName(QStringLiteral("secondBrainFolderCount"));
                count->setAccessibleName(row.path);
                button->add(count);
            }
            connect(button, &QPushButton::clicked, this, [this, path = row.path] { toggleFolder(path); });
        } else {
            button->setObjectName(QStringLiteral("secondBrainPageRow"));
            button->add(sbSymbol(QStringLiteral("diamond"), pal.soft, 10));
            auto* name = new SecondBrainElidedLabel(SecondBrainPagesTree::displayName(row.name), Qt::ElideRight);
            name->setObjectName(QStringLiteral("secondBrainPageName"));
            name->setAccessibleName(row.path);
            name->setStyleSheet(QStringLiteral("color: %1; font-size: 14px; font-weight: 400; background: transparent").arg(sbCss(pal.ink)));
            button->add(name, 1);
            button->line()->addSpacing(8);
            if (const auto pill = SecondBrainPagePills::pill(row.path, compiled)) {
                const bool isNew = *pill == SecondBrainPagePills::Pill::isNew;
                auto* label = sbLabel(isNew ? sbText("library.second_brain.pill_new", "NEW") : sbText("library.second_brain.pill_updated", "UPDATED"),
                    Brand::ink(), 10, 800);
                label->setObjectName(QStringLiteral("secondBrainPill"));
                label->setAccessibleName(row.path);
                label->setStyleSheet(label->styleSheet().replace(QStringLiteral("background: transparent"),
                    QStringLiteral("background: %1; border-radius: 5px; padding: 2px 6px").arg(sbCss(isNew ? Brand::mint() : Brand::yellow()))));
                button->add(label);
            }
            connect(button, &QPushButton::clicked, this, [this, path = row.path] { openPage(path); });
        }
        m_rows->addWidget(button);
    }
    // The list is as tall as its rows, up to 260 points, and scrolls past that.
    int height = 0;
    for (int i = 0; i < m_rows->count(); ++i)
        if (QWidget* w = m_rows->itemAt(i)->widget())
            height += w->sizeHint().height() + m_rows->spacing();
    m_rowsScroll->setFixedHeight(std::min(260, height));
}

void SecondBrainPageView::openPage(const QString& relativePath)
{
    const std::optional<QString> r = root();
    if (!r || !m_in.docs || !m_in.openNote)
        return;
    const QString prefix = secondBrainRootPrefix(*r);
    for (const VaultDoc& doc : m_in.docs()) {
        if (secondBrainRelativePath(doc.path, prefix) == relativePath) {
            m_in.openNote(doc.path);
            return;
        }
    }
}

void SecondBrainPageView::refreshHealthCard()
{
    const Pal pal(m_scheme);
    QVBoxLayout* body = m_healthCard->body();
    sbClear(body);
    const SecondBrainPageMemo::Values& values = pageValues();
    if (!values.health.linted) {
        auto* text = sbLabel(sbText("library.second_brain.health_not_linted", "Not linted yet. Tollvane lints after your first compile."),
            pal.faint, 12, 500);
        text->setObjectName(QStringLiteral("secondBrainHealthNotLinted"));
        text->setWordWrap(true);
        body->addWidget(text);
        return;
    }
    const SecondBrainWikiHealth::Report& r = values.health.report;
    const std::pair<QString, int> counts[] = {
        {sbText("library.second_brain.health_broken_links", "Broken links"), r.brokenLinkCount},
        {sbText("library.second_brain.health_orphans_label", "Orphan pages"), r.orphanCount},
        {sbText("library.second_brain.health_index_drift", "Index drift"), r.indexDriftCount}};
    for (const auto& [label, count] : counts) {
        auto* line = new QHBoxLayout;
        line->setSpacing(10);
        auto* dot = new QLabel;
        dot->setFixedSize(8, 8);
        dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px").arg(sbCss(count ? Brand::yellow() : Brand::mint())));
        line->addWidget(dot);
        line->addWidget(sbLabel(label, pal.ink, 13, 500));
        line->addStretch(1);
        auto* value = sbLabel(QLocale().toString(count), pal.soft, 12, 600);
        value->setObjectName(QStringLiteral("secondBrainHealthCount"));
        value->setAccessibleName(label);
        line->addWidget(value);
        body->addLayout(line);
    }
    auto* caption = sbLabel(sbText("library.second_brain.linted_caption", "Linted after your last compile."), pal.faint, 11, 500);
    caption->setContentsMargins(0, 2, 0, 0);
    body->addWidget(caption);
    if (r.brokenLinkCount + r.orphanCount + r.indexDriftCount < 1)
        return;
    auto* title = sbLabel(sbText("library.second_brain.lint_findings_title", "Findings"), pal.faint, 11, 800);
    title->setContentsMargins(0, 6, 0, 2);
    body->addWidget(title);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(160);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent }"));
    auto* list = new QWidget;
    list->setStyleSheet(QStringLiteral("background: transparent"));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (const SecondBrainLintPresentation::Row& row : SecondBrainLintPresentation::rows(values.lintFindings, 20)) {
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 5, 0, 5);
        line->setSpacing(9);
        auto* reason = sbLabel(row.reasonLabel, pal.faint, 11, 800);
        reason->setFixedWidth(92);
        reason->setWordWrap(true);
        reason->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        line->addWidget(reason, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* target = new SecondBrainElidedLabel(row.target, Qt::ElideRight);
        target->setObjectName(QStringLiteral("secondBrainFinding"));
        target->setAccessibleName(row.target + QStringLiteral(" — ") + row.detail);
        target->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: 500; background: transparent").arg(sbCss(pal.ink)));
        texts->addWidget(target);
        auto* detail = new SecondBrainElidedLabel(row.detail, Qt::ElideRight);
        detail->setStyleSheet(QStringLiteral("color: %1; font-size: 10.5px; font-weight: 500; background: transparent").arg(sbCss(pal.soft)));
        texts->addWidget(detail);
        line->addLayout(texts, 1);
        line->addSpacing(6);
        rows->addLayout(line);
    }
    scroll->setWidget(list);
    body->addWidget(scroll);
}

void SecondBrainPageView::refreshInboxCard()
{
    const Pal pal(m_scheme);
    QVBoxLayout* body = m_inboxCard->body();
    sbClear(body);
    QStringList names = pageValues().inboxFilenames;
    std::sort(names.begin(), names.end());
    const QList<SecondBrainCompileReceipt>& receipts = SecondBrainReceiptStore::shared().receipts();
    const std::optional<QString> compiling = SecondBrainCompileService::shared().isRunning() && !names.isEmpty()
        ? std::optional<QString>(names.first())
        : std::nullopt;
    const auto rows = SecondBrainInboxRow::rows(names, compiling, SecondBrainReceiptViews::recentlyCompiled(receipts, m_in.now()),
        SecondBrainInboxFailures::byFilename(receipts));
    if (rows.isEmpty()) {
        auto* text = sbLabel(sbText("library.second_brain.inbox_empty",
                                 "Empty. Drop a note here, or dictate: everything you capture can flow in."),
            pal.faint, 12, 500);
        text->setObjectName(QStringLiteral("secondBrainInboxEmpty"));
        text->setWordWrap(true);
        body->addWidget(text);
        return;
    }
    using C = SecondBrainInboxRow::State::Case;
    for (const SecondBrainInboxRow::Row& row : rows) {
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 7, 0, 7);
        line->setSpacing(10);
        if (row.state.kind == C::failed)
            line->addWidget(sbSymbol(QStringLiteral("exclamationmark.triangle.fill"), Brand::coral(), 11));
        else if (row.state.kind == C::compiling)
            line->addWidget(sbSymbol(QStringLiteral("arrow.triangle.2.circlepath"), pal.soft, 11));
        else
            line->addWidget(sbSymbol(QStringLiteral("doc"), pal.faint, 11));
        auto* name = new SecondBrainElidedLabel(SecondBrainPagesTree::displayName(row.filename), Qt::ElideMiddle);
        name->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; font-weight: 500; background: transparent")
                                .arg(sbCss(row.state.kind == C::compiled ? pal.soft : pal.ink)));
        line->addWidget(name, 1);
        line->addSpacing(8);
        QString status;
        QString detail;
        QColor color = pal.soft;
        switch (row.state.kind) {
        case C::failed:
            status = m_in.failureReason ? m_in.failureReason(row.state.failure) : QString();
            detail = failureDetail(row.state.failure);
            color = Brand::coral();
            break;
        case C::compiled:
            status = m_in.compiledAge ? m_in.compiledAge(row.state.age) : QString();
            break;
        case C::queued:
            status = sbText("library.second_brain.inbox_queued", "queued");
            break;
        case C::compiling:
            status = sbText("library.second_brain.inbox_compiling", "compiling…");
            break;
        }
        auto* state = sbLabel(status, color, 12, 500);
        state->setObjectName(QStringLiteral("secondBrainInboxStatus"));
        state->setAccessibleName(row.filename);
        if (detail != status)
            state->setToolTip(detail);
        line->addWidget(state);
        body->addLayout(line);
    }
}

QString SecondBrainPageView::failureDetail(SecondBrainCompileFailure failure) const
{
    if (m_in.failureDetail)
        return m_in.failureDetail(failure);
    return m_in.failureReason ? m_in.failureReason(failure) : QString();
}

void SecondBrainPageView::refreshActivityCard()
{
    const Pal pal(m_scheme);
    QVBoxLayout* body = m_activityCard->body();
    sbClear(body);
    const auto entries = SecondBrainLogTail::recent(pageValues().logText, 5);
    const auto items = SecondBrainActivityFeed::items(entries, SecondBrainActivityFeed::failures(SecondBrainReceiptStore::shared().receipts()));
    if (items.isEmpty()) {
        auto* text = sbLabel(sbText("library.second_brain.log_empty", "No activity yet. Compile a source to start the log."), pal.faint, 12, 500);
        text->setObjectName(QStringLiteral("secondBrainActivityEmpty"));
        text->setWordWrap(true);
        body->addWidget(text);
        return;
    }
    for (const SecondBrainActivityFeed::Item& item : items) {
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 7, 0, 7);
        line->setSpacing(9);
        auto* lead = new QWidget;
        lead->setFixedWidth(74);
        auto* leadLine = new QHBoxLayout(lead);
        leadLine->setContentsMargins(0, 0, 0, 0);
        QString text;
        std::optional<QString> chip;
        if (item.failure) {
            leadLine->addWidget(sbSymbol(QStringLiteral("exclamationmark.triangle.fill"), Brand::coral(), 11));
            text = L10n::format(sbText("library.second_brain.activity_failure", "Compile failed for %1$@: %2$@"),
                {item.failure->filename, failureDetail(item.failure->reason)});
        } else {
            if (item.logEntry.date) {
                auto* date = sbLabel(*item.logEntry.date, pal.faint, 11, 600);
                date->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
                leadLine->addWidget(date);
            }
            const auto row = SecondBrainActivityFeed::logRow(item.logEntry.text);
            text = row.text;
            chip = row.chip;
        }
        leadLine->addStretch(1);
        line->addWidget(lead, 0, Qt::AlignTop);
        auto* label = sbLabel(text, pal.ink, 12, 500);
        label->setObjectName(QStringLiteral("secondBrainActivityRow"));
        label->setWordWrap(true);
        line->addWidget(label, 1);
        line->addSpacing(6);
        if (chip) {
            auto* c = sbLabel(*chip, pal.soft, 10, 500);
            c->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
            c->setStyleSheet(c->styleSheet().replace(QStringLiteral("background: transparent"),
                QStringLiteral("background: %1; border-radius: 5px; padding: 1px 6px").arg(sbCss(pal.panelSub))));
            line->addWidget(c, 0, Qt::AlignTop);
        }
        body->addLayout(line);
    }
}

} // namespace tollvane
