#include "window/sidebar/views/LibraryPages.h"

#include "design/Brand.h"
#include "design/Pal.h"
#include "design/views/QuietViews.h"
#include "platform/settings/UserDefaults.h"
#include "vault/folders/FolderDisplayName.h"
#include "window/notechrome/LibraryCopy.h"
#include "window/sidebar/TagRules.h"
#include "window/sidebar/views/LibrarySymbols.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QListView>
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
    m_title->setWordWrap(true); // beside a side panel the page is narrower than the heading's line
    m_title->setStyleSheet(QStringLiteral("color: %1; font-size: 22pt; font-weight: 900").arg(css(pal.ink)));
    v->addWidget(m_title, 0, Qt::AlignHCenter);
    m_message = new QLabel(message);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setStyleSheet(QStringLiteral("color: %1; font-size: 14pt; font-weight: 500").arg(css(pal.soft)));
    // A centred item of a layout gets neither the width it wraps at nor the height for it: the label is given
    // its 360 points and the height its wrapped lines take at that width, in its own font, so none is cut off.
    m_message->ensurePolished();
    m_message->setFixedWidth(360);
    m_message->setMinimumHeight(m_message->heightForWidth(360));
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

TagCardDelegate::TagCardDelegate(ColorScheme scheme, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_scheme(scheme)
{
}

namespace {

QFont cardFont(double points, int weight)
{
    QFont f;
    f.setPointSizeF(points);
    f.setWeight(QFont::Weight(weight));
    return f;
}

} // namespace

QSize TagCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool context = index.data(TagBrowserModel::ContextRole).isValid();
    const bool tags = !index.data(TagBrowserModel::TagsRole).toStringList().isEmpty();
    const int line = QFontMetrics(cardFont(14, 700)).height();
    const int small = QFontMetrics(cardFont(11.5, 500)).height();
    const int h = 11 + line + (context ? 6 + small : 0) + 6 + small + 4 + (tags ? 6 + small : 0) + 11;
    return {option.rect.width() > 0 ? option.rect.width() : 400, h + gap};
}

void TagCardDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Pal pal(m_scheme);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const bool selected = index.data(TagBrowserModel::SelectedRole).toBool();
    const bool hover = option.state & QStyle::State_MouseOver;
    const double stroke = selected ? 3 : 2.5;
    const QRectF card = QRectF(option.rect.adjusted(0, 0, 0, -gap)).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2)
                            .translated(0, hover ? -1 : 0);
    p->setPen(QPen(selected ? Brand::yellow() : pal.keyline, stroke));
    p->setBrush(pal.panel);
    p->drawRoundedRect(card, 12, 12);

    const QRect inner = card.toRect().adjusted(13, 11, -13, -11);
    int y = inner.top();
    const auto text = [&](const QString& s, const QFont& font, const QColor& color, int x, int width) {
        p->setFont(font);
        p->setPen(color);
        const QFontMetrics fm(font);
        p->drawText(QRect(x, y, width, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
            fm.elidedText(s, Qt::ElideRight, width));
        return fm.horizontalAdvance(s);
    };
    const QFont title = cardFont(14, 700);
    text(index.data(TagBrowserModel::TitleRole).toString(), title, pal.ink, inner.left(), inner.width());
    y += QFontMetrics(title).height() + 6;
    const QFont small = cardFont(11.5, 500);
    const int smallH = QFontMetrics(small).height();
    if (const QVariant context = index.data(TagBrowserModel::ContextRole); context.isValid()) {
        text(context.toString(), small, pal.soft, inner.left(), inner.width());
        y += smallH + 6;
    }
    int x = inner.left();
    const QString folder = index.data(TagBrowserModel::FolderRole).toString();
    if (!folder.isEmpty()) {
        const quint32 hex = folderColorHex(folder);
        const QFont pillFont = cardFont(10, 900);
        const QString name = FolderDisplayName::title(folder);
        const int w = std::min(QFontMetrics(pillFont).horizontalAdvance(name) + 12, inner.width());
        const QRectF pill(x, y, w, smallH + 2);
        p->setPen(Qt::NoPen);
        p->setBrush(AccentPill::fill(hex, m_scheme));
        p->drawRoundedRect(pill, 7, 7);
        p->setFont(pillFont);
        p->setPen(AccentPill::foreground(hex, m_scheme, Brand::ink()));
        p->drawText(pill.adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter, name);
        x += w + 6;
    }
    if (const QVariant date = index.data(TagBrowserModel::DateRole); date.isValid())
        text(date.toString(), cardFont(11, 500), pal.soft, x, std::max(inner.right() - x, 0));
    y += smallH + 4 + 6;
    const QStringList tags = index.data(TagBrowserModel::TagsRole).toStringList();
    if (!tags.isEmpty()) {
        QStringList hashed;
        for (const QString& t : tags)
            hashed << QStringLiteral("#") + t;
        const int used = text(hashed.join(QStringLiteral("  ")), cardFont(10.5, 600), pal.soft, inner.left(), inner.width());
        if (const QVariant more = index.data(TagBrowserModel::TagsOverflowRole); more.isValid())
            text(more.toString(), cardFont(10.5, 900), pal.soft, inner.left() + used + 6,
                std::max(inner.right() - inner.left() - used - 6, 0));
    }
    p->restore();
}

TagBrowserPage::TagBrowserPage(
    VaultBrowserModel& model, WindowNav& nav, ColorScheme scheme, Callbacks callbacks, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_nav(nav)
    , m_scheme(scheme)
    , m_callbacks(std::move(callbacks))
    , m_results(model)
{
    setObjectName(QStringLiteral("tagBrowserPage"));
    const Pal pal(scheme);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(22, 20, 22, 20);
    v->setSpacing(16);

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
    m_count->hide();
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

    // One list view over the results: a card is painted per visible row, never built per note.
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("tagResults"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setModel(&m_results);
    m_list->setItemDelegate(new TagCardDelegate(scheme, m_list));
    m_list->setMouseTracking(true);
    m_list->setUniformItemSizes(false);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent }"));
    m_list->viewport()->setAutoFillBackground(false);
    m_list->viewport()->setCursor(Qt::PointingHandCursor);
    connect(m_list, &QListView::clicked, this,
        [this](const QModelIndex& index) { openNote(index.data(TagBrowserModel::PathRole).toString()); });
    v->addWidget(m_list, 1);
    m_empty = new PageEmptyState(m_scheme, LibraryCopy::text("library.tags.empty_title", "No notes with these tags"),
        LibraryCopy::text("library.tags.empty_message", "Remove a tag to widen the results, or add this tag to a note."));
    m_empty->hide();
    v->addWidget(m_empty, 1);

    connect(&m_results, &TagBrowserModel::resultsChanged, this, &TagBrowserPage::rebuild);
}

void TagBrowserPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_results.setShown(true);
}

void TagBrowserPage::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_results.setShown(false);
}

QString TagBrowserPage::countText() const
{
    return m_count->isVisibleTo(const_cast<TagBrowserPage*>(this)) ? m_count->text() : QString();
}

PageEmptyState* TagBrowserPage::emptyState() const
{
    return m_empty->isVisibleTo(const_cast<TagBrowserPage*>(this)) ? m_empty : nullptr;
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
    for (const QString& tag : m_results.results().narrowing)
        addChip(tag, false);
    m_chipBox->updateGeometry();

    const bool none = m_results.results().results.isEmpty();
    m_count->setText(QString::number(m_results.results().results.size()));
    m_count->setVisible(!none);
    m_list->setVisible(!none);
    m_empty->setVisible(none);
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
    // A hidden page only notes that it is stale; it draws again when it comes to the front. Drawing picks the phone
    // notes out of every note of the vault: a window made anew (another appearance) over a million notes spent
    // seconds on it for a page not shown.
    connect(&m_model, &VaultBrowserModel::docsChanged, this, &PhoneNotesPage::rebuildWhenShown);
    m_stale = true;
}

void PhoneNotesPage::rebuildWhenShown()
{
    if (isVisible())
        rebuild();
    else
        m_stale = true;
}

void PhoneNotesPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (std::exchange(m_stale, false))
        rebuild();
}

QString PhoneNotesPage::syncUnavailableReason()
{
    return LibraryCopy::text("library.phone_notes.sync_unavailable",
        "Sync is not available: notes from your iPhone are not imported in this window.");
}

void PhoneNotesPage::setIngest(const IngestHealthState& health, const QSet<QString>& ledgerVaultPaths)
{
    m_health = health;
    m_ledger = ledgerVaultPaths;
    rebuildWhenShown();
}

void PhoneNotesPage::setSyncNow(std::function<void()> syncNow)
{
    m_callbacks.syncNow = std::move(syncNow);
    rebuildWhenShown();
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
    m_stale = false;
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
    sync->setObjectName(QStringLiteral("phoneNotesSync"));
    if (m_callbacks.syncNow) {
        sync->setToolTip(LibraryCopy::text("library.phone_notes.sync_now", "Sync now"));
        connect(sync, &QAbstractButton::clicked, this, [this] { m_callbacks.syncNow(); });
    } else {
        // Without the ingest service the button would do nothing: it says so instead.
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
