#include "window/sidebar/views/LibraryPages.h"

#include "design/Brand.h"
#include "design/Pal.h"
#include "design/views/QuietViews.h"
#include "platform/settings/UserDefaults.h"
#include "vault/folders/FolderDisplayName.h"
#include "window/notechrome/LibraryCopy.h"
#include "window/notechrome/views/ClickAffordance.h"
#include "window/sidebar/TagRules.h"
#include "window/sidebar/views/LibrarySymbols.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tollvane {

namespace {

// One of the list's stroked symbols, 14 by 14, in a colour.
class SymbolView : public QWidget {
public:
    SymbolView(QString name, QColor color)
        : m_name(std::move(name))
        , m_color(std::move(color))
    {
        setFixedSize(14, 14);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        LibrarySymbols::paint(p, m_name, QRectF(rect()), m_color);
    }

private:
    QString m_name;
    QColor m_color;
};

QString css(const QColor& c)
{
    return c.name(QColor::HexArgb);
}

QColor alpha(QColor c, double a)
{
    c.setAlphaF(a);
    return c;
}

} // namespace

// --- flow layout

FlowLayoutWidget::FlowLayoutWidget(QWidget* parent, FlowLayout rule)
    : QLayout(parent)
    , m_rule(rule)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayoutWidget::~FlowLayoutWidget()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayoutWidget::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* FlowLayoutWidget::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QList<QSizeF> FlowLayoutWidget::sizes() const
{
    QList<QSizeF> out;
    for (QLayoutItem* item : m_items)
        out.append(QSizeF(item->sizeHint()));
    return out;
}

QSize FlowLayoutWidget::sizeHint() const
{
    return m_rule.sizeThatFits(FlowLayout::openWidth, sizes()).toSize();
}

QSize FlowLayoutWidget::minimumSize() const
{
    return QSize(0, heightForWidth(geometry().width() > 0 ? geometry().width() : 200));
}

int FlowLayoutWidget::heightForWidth(int width) const
{
    return int(std::ceil(m_rule.sizeThatFits(width, sizes()).height()));
}

void FlowLayoutWidget::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QList<QSizeF> s = sizes();
    const QList<QPointF> at = m_rule.place(rect.topLeft(), rect.width(), s);
    for (int i = 0; i < m_items.size(); ++i)
        m_items[i]->setGeometry(QRect(at[i].toPoint(), s[i].toSize()));
}

// --- empty state

PageEmptyState::PageEmptyState(ColorScheme scheme, const QString& title, const QString& message,
    const std::optional<QString>& actionTitle, std::function<void()> action, QWidget* parent)
    : QWidget(parent)
    , m_scheme(scheme)
{
    setObjectName(QStringLiteral("pageEmptyState"));
    const Pal pal(scheme);
    auto* v = new QVBoxLayout(this);
    v->setSpacing(18);
    v->addStretch(1);
    auto* mascot = new QWidget;
    mascot->setObjectName(QStringLiteral("mascot"));
    mascot->setFixedSize(130, 130);
    v->addWidget(mascot, 0, Qt::AlignHCenter);
    m_title = new QLabel(title);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setStyleSheet(QStringLiteral("color: %1; font-size: 22pt; font-weight: 900").arg(css(pal.ink)));
    v->addWidget(m_title, 0, Qt::AlignHCenter);
    m_message = new QLabel(message);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setMaximumWidth(360);
    m_message->setStyleSheet(QStringLiteral("color: %1; font-size: 14pt; font-weight: 500").arg(css(pal.soft)));
    v->addWidget(m_message, 0, Qt::AlignHCenter);
    if (actionTitle && action) {
        m_button = new QPushButton(*actionTitle);
        m_button->setObjectName(QStringLiteral("emptyStateAction"));
        m_button->setCursor(Qt::PointingHandCursor);
        m_button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 2.5px solid %3; "
                                               "border-radius: 11px; padding: 11px 18px; font-size: 14pt; "
                                               "font-weight: 900 }")
                                    .arg(css(Brand::ink()), css(Brand::yellow()), css(pal.keyline)));
        connect(m_button, &QPushButton::clicked, this, std::move(action));
        v->addWidget(m_button, 0, Qt::AlignHCenter);
    }
    v->addStretch(1);
}

QString PageEmptyState::title() const
{
    return m_title->text();
}

QString PageEmptyState::message() const
{
    return m_message->text();
}

void PageEmptyState::paintEvent(QPaintEvent*)
{
    const Pal pal(m_scheme);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), pal.canvas);
    if (m_button) {
        // The hard shadow: the button's shape in keyline, 4 points right and down.
        QPainterPath shadow;
        shadow.addRoundedRect(QRectF(m_button->geometry().translated(4, 4)), 11, 11);
        p.fillPath(shadow, pal.keyline);
    }
    // The mascot: a plain round face stands in for the picture.
    const QRect face = findChild<QWidget*>(QStringLiteral("mascot"))->geometry().adjusted(15, 15, -15, -15);
    p.setPen(QPen(pal.keyline, 3));
    p.setBrush(Brand::yellow());
    p.drawEllipse(face);
    p.setBrush(pal.keyline);
    p.drawEllipse(QPointF(face.center().x() - 16, face.center().y() - 8), 5, 5);
    p.drawEllipse(QPointF(face.center().x() + 16, face.center().y() - 8), 5, 5);
}

// --- tag browser

TagBrowserPage::TagBrowserPage(
    VaultBrowserModel& model, WindowNav& nav, ColorScheme scheme, Callbacks callbacks, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_nav(nav)
    , m_scheme(scheme)
    , m_callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("tagBrowserPage"));
    const Pal pal(scheme);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(22, 20, 22, 20);
    v->setSpacing(16);
    scroll->setWidget(content);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* badge = new QLabel(QStringLiteral("#"));
    badge->setFixedSize(26, 26);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("color: %1; background: %2; border: 2px solid %1; border-radius: 8px; "
                                        "font-size: 11pt; font-weight: 900")
                             .arg(css(Brand::ink()), css(Brand::yellow())));
    header->addWidget(badge);
    auto* title = new QLabel(LibraryCopy::text("library.nav.tagged", "Tagged"));
    title->setStyleSheet(QStringLiteral("color: %1; font-size: 18pt; font-weight: 900").arg(css(pal.ink)));
    header->addWidget(title);
    m_count = new QLabel;
    m_count->setObjectName(QStringLiteral("tagResultCount"));
    m_count->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 8px; padding: 2px 7px; "
                                          "font-size: 11.5pt; font-weight: 900")
                               .arg(css(pal.soft), css(alpha(pal.soft, 0.15))));
    header->addWidget(m_count);
    header->addStretch(1);
    v->addLayout(header);

    auto* narrow = new QVBoxLayout;
    narrow->setSpacing(9);
    auto* heading = new QLabel(LibraryCopy::text("library.tags.narrow_heading", "Narrow by"));
    heading->setStyleSheet(QStringLiteral("color: %1; font-size: 11pt; font-weight: 900").arg(css(pal.soft)));
    narrow->addWidget(heading);
    m_chipBox = new QWidget;
    m_flow = new FlowLayoutWidget(m_chipBox, FlowLayout {7, 7});
    narrow->addWidget(m_chipBox);
    v->addLayout(narrow);

    m_cardsLayout = new QVBoxLayout;
    m_cardsLayout->setSpacing(10);
    v->addLayout(m_cardsLayout);
    v->addStretch(1);

    const auto schedule = [this] {
        if (m_scheduled)
            return;
        m_scheduled = true;
        QMetaObject::invokeMethod(this, [this] {
            m_scheduled = false;
            if (resultsKey() != m_lastKey)
                recompute();
        }, Qt::QueuedConnection);
    };
    connect(&m_model, &VaultBrowserModel::docsChanged, this, schedule);
    connect(&m_model, &VaultBrowserModel::browsingTagsChanged, this, schedule);
    recompute();
}

QString TagBrowserPage::resultsKey() const
{
    return TagBrowserResults::key(m_model.docsGeneration(), m_model.browsingTags());
}

void TagBrowserPage::recompute()
{
    m_results = TagBrowserResults::compute(
        m_model.docs(), m_model.browsingTags(), [](const QString& path) { return QFileInfo::exists(path); });
    m_lastKey = resultsKey();
    ++m_recomputes;
    rebuild();
}

QString TagBrowserPage::countText() const
{
    return m_count->isVisibleTo(const_cast<TagBrowserPage*>(this)) ? m_count->text() : QString();
}

void TagBrowserPage::toggleTag(const QString& tag, bool active)
{
    const TagBrowserNav::Change change = active ? TagBrowserNav::removing(tag, m_model.browsingTags())
                                                : TagBrowserNav::adding(tag, m_model.browsingTags());
    m_model.setBrowsingTags(change.tags);
    m_nav.setNav(WindowNav::Nav::of(WindowNav::Case::tag));
}

void TagBrowserPage::openNote(const QString& path)
{
    if (m_callbacks.openNote)
        m_callbacks.openNote(path);
    if (m_nav.nav().kind == WindowNav::Case::tag)
        m_nav.setNav(WindowNav::Nav::of(WindowNav::Case::all));
}

void TagBrowserPage::rebuild()
{
    const Pal pal(m_scheme);
    for (const Chip& chip : m_chips)
        chip.button->deleteLater();
    m_chips.clear();
    while (QLayoutItem* item = m_flow->takeAt(0))
        delete item;
    const auto addChip = [&](const QString& tag, bool active) {
        const quint32 hex = TagColor::hex(tag);
        Chip chip {tag, active, active ? AccentPill::fill(hex, m_scheme) : pal.panel,
            active ? AccentPill::foreground(hex, m_scheme, pal.ink) : pal.ink, nullptr};
        chip.button = new QPushButton(QStringLiteral("#") + tag + (active ? QStringLiteral("  ×") : QString()), m_chipBox);
        chip.button->setCursor(Qt::PointingHandCursor);
        chip.button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; "
                                                  "border-radius: 10px; padding: 4px 9px; font-size: 11.5pt; "
                                                  "font-weight: 900 }")
                                       .arg(css(chip.ink), css(chip.fill)));
        connect(chip.button, &QPushButton::clicked, this, [this, tag, active] { toggleTag(tag, active); });
        m_flow->addWidget(chip.button);
        m_chips.append(chip);
    };
    for (const QString& tag : m_model.browsingTags())
        addChip(tag, true);
    for (const QString& tag : m_results.narrowing)
        addChip(tag, false);
    m_chipBox->updateGeometry();

    m_count->setText(QString::number(m_results.results.size()));
    m_count->setVisible(!m_results.results.isEmpty());
    for (QPushButton* card : m_cards)
        card->deleteLater();
    m_cards.clear();
    if (m_empty) {
        m_empty->deleteLater();
        m_empty = nullptr;
    }
    if (m_results.results.isEmpty()) {
        m_empty = new PageEmptyState(m_scheme, LibraryCopy::text("library.tags.empty_title", "No notes with these tags"),
            LibraryCopy::text("library.tags.empty_message", "Remove a tag to widen the results, or add this tag to a note."));
        m_cardsLayout->addWidget(m_empty);
        return;
    }
    for (const VaultDoc& doc : m_results.results) {
        QPushButton* card = noteCard(doc);
        m_cardsLayout->addWidget(card);
        m_cards.append(card);
    }
}

QPushButton* TagBrowserPage::noteCard(const VaultDoc& doc)
{
    const Pal pal(m_scheme);
    const bool selected = m_model.selectedID() == doc.path;
    auto* card = new QPushButton;
    card->setProperty("path", doc.path);
    ClickAffordance::hoverLift(card);
    card->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: %2px solid %3; border-radius: 12px; "
                                       "text-align: left }")
                            .arg(css(pal.panel))
                            .arg(selected ? 3 : 2.5)
                            .arg(css(selected ? Brand::yellow() : pal.keyline)));
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(13, 11, 13, 11);
    v->setSpacing(6);
    auto* title = new QLabel(doc.title);
    title->setObjectName(QStringLiteral("cardTitle"));
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("color: %1; font-size: 14pt; font-weight: 700; background: transparent").arg(css(pal.ink)));
    v->addWidget(title);
    if (const auto context = m_model.searchContext(doc)) {
        auto* line = new QLabel(*context);
        line->setStyleSheet(QStringLiteral("color: %1; font-size: 11.5pt; font-weight: 500").arg(css(pal.soft)));
        v->addWidget(line);
    }
    auto* meta = new QHBoxLayout;
    meta->setSpacing(6);
    if (!doc.folder.isEmpty()) {
        const quint32 hex = folderColorHex(doc.folder);
        auto* pill = new QLabel(FolderDisplayName::title(doc.folder));
        pill->setObjectName(QStringLiteral("folderPill"));
        pill->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 7px; padding: 2px 6px; "
                                           "font-size: 10pt; font-weight: 900")
                                .arg(css(AccentPill::foreground(hex, m_scheme, Brand::ink())),
                                    css(AccentPill::fill(hex, m_scheme))));
        meta->addWidget(pill);
    }
    if (doc.created && !doc.created->isEmpty()) {
        auto* date = new QLabel(doc.created->left(10));
        date->setObjectName(QStringLiteral("cardDate"));
        date->setStyleSheet(QStringLiteral("color: %1; font-size: 11pt; font-weight: 500").arg(css(pal.soft)));
        meta->addWidget(date);
    }
    meta->addStretch(1);
    v->addLayout(meta);
    const auto tags = TagChipStyle::render(doc.tags, TagChipStyle::Context::dense, 3);
    if (!tags.shown.isEmpty()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        QStringList hashed;
        for (const QString& t : tags.shown)
            hashed << QStringLiteral("#") + t;
        auto* shown = new QLabel(hashed.join(QStringLiteral("  ")));
        shown->setObjectName(QStringLiteral("cardTags"));
        shown->setStyleSheet(QStringLiteral("color: %1; font-size: 10.5pt; font-weight: 600").arg(css(pal.soft)));
        row->addWidget(shown);
        if (tags.overflowLabel) {
            auto* more = new QLabel(*tags.overflowLabel);
            more->setObjectName(QStringLiteral("cardTagsOverflow"));
            more->setStyleSheet(QStringLiteral("color: %1; font-size: 10.5pt; font-weight: 900").arg(css(pal.soft)));
            row->addWidget(more);
        }
        row->addStretch(1);
        v->addLayout(row);
    }
    card->setMinimumHeight(v->sizeHint().height());
    connect(card, &QPushButton::clicked, this, [this, path = doc.path] { openNote(path); });
    return card;
}

// --- phone notes

PhoneNotesPage::PhoneNotesPage(
    VaultBrowserModel& model, WindowNav& nav, ColorScheme scheme, Callbacks callbacks, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_nav(nav)
    , m_scheme(scheme)
    , m_callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("phoneNotesPage"));
    if (!m_callbacks.parseCreated)
        m_callbacks.parseCreated = PhoneNotesList::parseISO;
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    connect(&m_model, &VaultBrowserModel::docsChanged, this, [this] { rebuild(); });
    rebuild();
}

QString PhoneNotesPage::syncUnavailableReason()
{
    return LibraryCopy::text("library.phone_notes.sync_unavailable",
        "Sync is not available yet: this version does not import notes from your iPhone.");
}

void PhoneNotesPage::setIngest(const IngestHealthState& health, const QSet<QString>& ledgerVaultPaths)
{
    m_health = health;
    m_ledger = ledgerVaultPaths;
    rebuild();
}

void PhoneNotesPage::openNote(const QString& path)
{
    if (m_callbacks.openNote)
        m_callbacks.openNote(path);
    if (m_nav.nav().kind == WindowNav::Case::phoneNotes)
        m_nav.setNav(WindowNav::Nav::of(WindowNav::Case::all));
}

void PhoneNotesPage::rebuild()
{
    const Pal pal(m_scheme);
    if (m_content)
        m_content->deleteLater();
    m_rows.clear();
    m_empty = nullptr;
    m_sync = nullptr;
    m_content = new QWidget;
    m_layout->addWidget(m_content);
    auto* v = new QVBoxLayout(m_content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    const VaultDocs notes = PhoneNotesList::select(m_model.docs(), m_ledger, m_callbacks.parseCreated);
    const QString title = LibraryCopy::text("library.phone_notes.empty_title", "Your ideas, from anywhere");
    const QString message = LibraryCopy::text("library.phone_notes.empty_message",
        "Talk into Tollvane on your iPhone. Your words land here, cleaned up and filed into your vault, before "
        "you're back at your desk.");
    m_fullPage = m_health.kind == IngestHealthState::Case::neverConnected && notes.isEmpty();
    if (m_fullPage) {
        m_empty = new PageEmptyState(m_scheme, title, message,
            LibraryCopy::text("library.phone_notes.empty_cta", "Get Tollvane for iPhone"), [this] {
                UserDefaults::standard().set(QStringLiteral("settingsSelectedSection"), QStringLiteral("account"));
                if (m_callbacks.openAccountSettings)
                    m_callbacks.openAccountSettings();
            });
        v->addWidget(m_empty);
        return;
    }
    const QDateTime now = QDateTime::currentDateTime();
    const IngestHealthState health = PhoneNotesList::headerHealth(m_health, notes, m_callbacks.parseCreated);
    m_badge = PhoneNotesPresentation::badge(health, now);
    m_stats = PhoneNotesPresentation::headerStats(health, int(notes.size()), now);

    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("phoneNotesHeader"));
    header->setFixedHeight(46);
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(16, 0, 16, 0);
    h->setSpacing(8);
    auto* name = new QLabel(LibraryCopy::text("library.phone_notes.nav", "Phone Notes"));
    name->setStyleSheet(QStringLiteral("color: %1; font-size: 13.5pt; font-weight: 600").arg(css(pal.ink)));
    h->addWidget(name);
    if (m_stats.countText) {
        auto* count = new QLabel(*m_stats.countText);
        count->setObjectName(QStringLiteral("phoneNotesCount"));
        count->setStyleSheet(QStringLiteral("color: %1; font-size: 11.5pt").arg(css(pal.faint)));
        h->addWidget(count);
    }
    h->addStretch(1);
    if (m_stats.trailing) {
        auto* sentence = new QLabel(m_stats.trailing->text);
        sentence->setObjectName(QStringLiteral("phoneNotesTrailing"));
        sentence->setStyleSheet(QStringLiteral("color: %1; font-size: 12pt; font-weight: 500").arg(css(pal.soft)));
        h->addWidget(sentence);
    }
    auto* sync = new QuietIconButton(QStringLiteral("arrow.clockwise"),
        LibraryCopy::text("library.phone_notes.sync_now", "Sync now"), QuietIconButtonStyle::Variant::compact);
    sync->setScheme(m_scheme);
    if (m_callbacks.syncNow) {
        sync->setToolTip(LibraryCopy::text("library.phone_notes.sync_now", "Sync now"));
        connect(sync, &QAbstractButton::clicked, this, [this] { m_callbacks.syncNow(); });
    } else {
        // Nothing here watches the phone's inbox or sweeps its imports yet: a button that did nothing would lie.
        sync->setEnabled(false);
        sync->setToolTip(syncUnavailableReason());
    }
    m_sync = sync;
    h->addWidget(sync);
    const QColor dot = Brand::rgb(PhoneNotesPresentation::toneHex(m_badge.tone));
    auto* pill = new QLabel(QStringLiteral("<span style='color:%1'>●</span>&nbsp; %2")
                                .arg(dot.name(), m_badge.title.toHtmlEscaped()));
    pill->setObjectName(QStringLiteral("phoneNotesBadge"));
    pill->setStyleSheet(QStringLiteral("color: %1; background: %2; border: 1px solid %3; border-radius: 12px; "
                                       "padding: 7px 12px; font-size: 12pt; font-weight: 600")
                            .arg(css(pal.ink), css(pal.panel), css(pal.keyline)));
    h->addWidget(pill);
    v->addWidget(header);
    auto* rule = new QWidget;
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background: %1").arg(css(alpha(pal.keyline, 4.0 / 7.0))));
    v->addWidget(rule);

    auto* explainer = new QLabel(LibraryCopy::text("library.phone_notes.captures_explainer",
        "Phone Notes shows the quick captures from your iPhone. Meetings you record on your phone are filed in "
        "Meetings instead."));
    explainer->setWordWrap(true);
    explainer->setContentsMargins(16, 8, 16, 4);
    explainer->setStyleSheet(QStringLiteral("color: %1; font-size: 11.5pt").arg(css(pal.soft)));
    v->addWidget(explainer);

    if (notes.isEmpty()) {
        m_empty = new PageEmptyState(m_scheme, title, message);
        m_empty->setContentsMargins(0, 24, 0, 0);
        v->addWidget(m_empty, 1);
        return;
    }
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* list = new QWidget;
    auto* lv = new QVBoxLayout(list);
    lv->setContentsMargins(0, 0, 0, 0);
    lv->setSpacing(0);
    for (const VaultDoc& doc : notes) {
        const auto row = m_callbacks.row ? m_callbacks.row(doc) : PhoneNotesList::plainRow(doc, m_callbacks.parseCreated);
        auto* button = new QPushButton;
        button->setProperty("path", doc.path);
        button->setCursor(Qt::PointingHandCursor);
        button->setFixedHeight(34);
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; border-bottom: 1px solid rgba(255,255,255,8); "
                                             "text-align: left } QPushButton:hover { background: rgba(255,255,255,8) }"));
        auto* rh = new QHBoxLayout(button);
        rh->setContentsMargins(16, 0, 16, 0);
        rh->setSpacing(12);
        rh->addWidget(new SymbolView(QStringLiteral("iphone"), pal.faint));
        auto* t = new QLabel(row.title);
        t->setObjectName(QStringLiteral("rowTitle"));
        t->setMaximumWidth(330);
        t->setStyleSheet(QStringLiteral("color: %1; font-size: 13pt").arg(css(pal.ink)));
        rh->addWidget(t);
        auto* snippet = new QLabel(row.snippet);
        snippet->setStyleSheet(QStringLiteral("color: %1; font-size: 12.3pt").arg(css(pal.faint)));
        rh->addWidget(snippet, 1);
        auto* date = new QLabel(row.dateText);
        date->setFixedWidth(74);
        date->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        date->setStyleSheet(QStringLiteral("color: %1; font-size: 11.5pt").arg(css(pal.faint)));
        rh->addWidget(date);
        connect(button, &QPushButton::clicked, this, [this, path = doc.path] { openNote(path); });
        lv->addWidget(button);
        m_rows.append(button);
    }
    lv->addStretch(1);
    scroll->setWidget(list);
    v->addWidget(scroll, 1);
}

// --- save banner lines

SaveBannerLines::SaveBannerLines(const QStringList& lines, QWidget* parent)
    : QWidget(parent)
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    for (const QString& line : lines) {
        auto* label = new QLabel(line);
        label->setTextFormat(Qt::PlainText);
        QFont f = label->font();
        f.setPointSizeF(12);
        f.setWeight(QFont::DemiBold);
        label->setFont(f);
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, Brand::coral());
        label->setPalette(p);
        v->addWidget(label, 0, Qt::AlignLeft);
        m_labels.append(label);
    }
}

} // namespace tollvane
