#include "window/palette/views/CommandPaletteView.h"

#include "design/L10n.h"
#include "design/MacTextMapping.h"
#include "design/QuietPal.h"
#include "design/views/QuietViews.h"
#include "foundation/FreedMemory.h"
#include "foundation/OffMainThread.h"
#include "window/chrome/views/ChromePaint.h"
#include "window/palette/PaletteCopy.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <QTimer>
#include <thread>

namespace tollvane {

using namespace ChromePaint;

namespace {

constexpr double kTopInset = 96;
constexpr double kInputRow = 52;
constexpr double kTabRow = 40; // 24 high, 8 above and below
constexpr double kFooter = 34;
constexpr double kRow = 36;
// How long the body pass waits after the last change of the query.
constexpr int kDeepPassDelayMs = 100;
constexpr double kHeader = 28;

// The palette's own threads for its lists and deep passes. Never the shared pool: on this Qt the raster painter
// splits large fills onto it and the main thread waits for them, behind a body load of seconds.
QThreadPool& palettePool()
{
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setObjectName(QStringLiteral("palette"));
        p->setMaxThreadCount(2);
        // The pool is never destroyed; its work must not outlive the event loop into the statics' teardown.
        if (auto* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [p] {
                p->clear();
                p->waitForDone();
            });
        return p;
    }();
    return *pool;
}

QString lib(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Library"), QString::fromUtf8(english));
}

// The footer's words at the scale of the key caps beside them, which size in pixels as the design system's caps
// do: in points they came out a third larger than the caps, and the five hints no longer fitted the 640 panel.
QFont footerFont()
{
    QFont f;
    f.setPixelSize(12); // 11.5
    return f;
}

QColor selectedWash(ColorScheme s)
{
    return s == ColorScheme::dark ? QColor(42, 40, 36) : QColor(232, 229, 220);
}

QColor hoveredWash(ColorScheme s)
{
    return s == ColorScheme::dark ? QColor(38, 36, 33) : QColor(239, 237, 230);
}

// One scope tab: a capsule, washed when current.
class ScopeTab : public QAbstractButton {
public:
    ScopeTab(const QString& label, bool current, ColorScheme scheme, QWidget* parent)
        : QAbstractButton(parent)
        , m_current(current)
        , m_scheme(scheme)
    {
        setText(label);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(label);
        setCheckable(false);
        setFocusPolicy(Qt::NoFocus); // the query field keeps the keyboard
    }
    QSize sizeHint() const override
    {
        return {QFontMetrics(systemFont(12, QFont::Medium)).horizontalAdvance(text()) + 20, 24};
    }
    bool isCurrent() const { return m_current; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QuietPal pal(m_scheme);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_current)
            p.fillPath(rounded(rect(), height() / 2.0), withAlpha(pal.ink, 0.08));
        p.setFont(systemFont(12, QFont::Medium));
        p.setPen(m_current ? pal.ink : pal.soft);
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool m_current;
    ColorScheme m_scheme;
};

class PanelFrame : public QWidget {
public:
    explicit PanelFrame(ColorScheme* scheme, QWidget* parent)
        : QWidget(parent)
        , m_scheme(scheme)
    {
        setAccessibleName(PaletteCopy::dialogLabel);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QuietPal pal(*m_scheme);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(rounded(rect(), 12), pal.panel);
        p.setPen(QPen(pal.keyline, 1));
        p.drawPath(rounded(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11.5));
        // The magnifying glass of the input row.
        p.setPen(QPen(pal.faint, 1.5));
        p.drawEllipse(QRectF(17, 20, 9, 9));
        p.drawLine(QPointF(25, 28), QPointF(29, 32));
    }

private:
    ColorScheme* m_scheme;
};

class Divider : public QWidget {
public:
    Divider(ColorScheme* scheme, QWidget* parent)
        : QWidget(parent)
        , m_scheme(scheme)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QuietPal(*m_scheme).hairline); }

private:
    ColorScheme* m_scheme;
};

} // namespace

// The sections as one painted list: headers and 36-point rows, hover and click.
class PaletteResultsWidget : public QWidget {
public:
    explicit PaletteResultsWidget(CommandPaletteView* view)
        : QWidget(nullptr)
        , m_view(view)
    {
        setMouseTracking(true);
    }

    struct Item {
        bool header;
        int section;
        int row; // flat row position for rows
        QRectF rect;
    };

    QList<Item> items() const
    {
        QList<Item> out;
        double y = 0;
        int flat = 0;
        const double w = width();
        for (int s = 0; s < m_view->m_sections.size(); ++s) {
            y += s == 0 ? 8 : 4;
            out << Item {true, s, -1, QRectF(8, y, w - 16, kHeader)};
            y += kHeader;
            for (int r = 0; r < m_view->m_sections[s].rows.size(); ++r) {
                out << Item {false, s, flat++, QRectF(8, y, w - 16, kRow)};
                y += kRow;
            }
        }
        return out;
    }

    std::optional<QRectF> rowRect(int flat) const
    {
        for (const Item& i : items()) {
            if (!i.header && i.row == flat)
                return i.rect;
        }
        return std::nullopt;
    }

    std::optional<int> rowAt(const QPointF& pos) const
    {
        for (const Item& i : items()) {
            if (!i.header && i.rect.contains(pos))
                return i.row;
        }
        return std::nullopt;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ColorScheme scheme = m_view->m_scheme;
        const QuietPal pal(scheme);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QList<PaletteRow> rows = PaletteRanking::rows(m_view->m_sections);
        for (const Item& item : items()) {
            if (item.header) {
                QFont f = systemFont(10.5, QFont::DemiBold);
                f.setLetterSpacing(QFont::AbsoluteSpacing, 0.7875);
                p.setFont(f);
                p.setPen(pal.faint);
                p.drawText(item.rect.adjusted(12, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft,
                    m_view->m_sections[item.section].header.toUpper());
                continue;
            }
            const PaletteRow& row = rows[item.row];
            const bool selected = m_view->m_selected == item.row;
            const QColor wash = selected      ? selectedWash(scheme)
                : m_view->m_hovered == row.id ? hoveredWash(scheme)
                                              : QColor(Qt::transparent);
            p.fillPath(rounded(item.rect, 6), wash);
            paintRow(p, pal, scheme, row, item.rect.adjusted(12, 0, -12, 0), selected);
        }
    }

    void mouseMoveEvent(QMouseEvent* e) override
    {
        const auto at = rowAt(e->position());
        const QList<PaletteRow> rows = PaletteRanking::rows(m_view->m_sections);
        std::optional<QString> id;
        if (at)
            id = rows[*at].id;
        if (id != m_view->m_hovered) {
            m_view->m_hovered = id;
            update();
        }
        setCursor(at ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }

    void leaveEvent(QEvent*) override
    {
        m_view->m_hovered.reset();
        update();
    }

    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton)
            return;
        const auto at = rowAt(e->position());
        if (!at)
            return;
        const QList<PaletteRow> rows = PaletteRanking::rows(m_view->m_sections);
        m_view->setSelected(*at);
        m_view->activate(rows[*at], false); // only the keyboard asks for a new tab
    }

private:
    void paintRow(QPainter& p, const QuietPal& pal, ColorScheme scheme, const PaletteRow& row, QRectF r, bool selected)
    {
        // Glyph, 16 by 16.
        const QRectF glyph(r.left(), r.center().y() - 8, 16, 16);
        if (row.emoji) {
            p.setFont(systemFont(14));
            p.setPen(pal.ink);
            p.drawText(glyph, Qt::AlignCenter, *row.emoji);
        } else if (std::holds_alternative<PaletteTargets::ActionItem>(row.target)) {
            p.setPen(QPen(withAlpha(pal.ink, 0.4), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(glyph.adjusted(2.75, 2.75, -2.75, -2.75));
        } else {
            const bool ask = std::holds_alternative<PaletteTargets::Ask>(row.target);
            p.setFont(systemFont(13));
            p.setPen(ask ? pal.grape : pal.faint);
            p.drawText(glyph, Qt::AlignCenter, symbol(row.target));
        }
        double x = glyph.right() + 10;
        const double right = r.right();
        // The verb hint, on the selected row only, never truncated.
        double verbWidth = 0;
        QString verb;
        if (selected) {
            verb = QStringLiteral("↵ ") + PaletteRanking::verb(m_view->m_in.intent, row, m_view->isPinned(row));
            verbWidth = QFontMetricsF(systemFont(11.5)).horizontalAdvance(verb);
            p.setFont(systemFont(11.5));
            p.setPen(pal.soft);
            p.drawText(QRectF(right - verbWidth, r.top(), verbWidth, r.height()), Qt::AlignVCenter, verb);
        }
        const double end = right - (selected ? verbWidth + 10 : 0);
        // The title keeps its width before the meta does.
        const QFont titleFont = systemFont(13);
        const QFont boldFont = systemFont(13, QFont::DemiBold);
        const QList<CommandPaletteView::TitleRun> runs
            = CommandPaletteView::fitTitle(row, std::max(0.0, end - x), titleFont, boldFont);
        double titleWidth = 0;
        for (const auto& run : runs)
            titleWidth += QFontMetricsF(run.emphasis ? boldFont : titleFont).horizontalAdvance(run.text);
        titleWidth = std::min(titleWidth, end - x);
        p.save();
        p.setClipRect(QRectF(x, r.top(), std::max(0.0, titleWidth), r.height()));
        const auto draw = [&](const QString& text, const QFont& font, bool emphasis) {
            const double w = QFontMetricsF(font).horizontalAdvance(text);
            const QRectF box(x, r.top(), w, r.height());
            if (emphasis && scheme == ColorScheme::light)
                p.fillRect(QRectF(x, r.center().y() - 9, w, 18), withAlpha(pal.yellow, 0.35));
            p.setFont(font);
            p.setPen(emphasis && scheme == ColorScheme::dark ? pal.yellow : pal.ink);
            p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft, text);
            x += w;
        };
        const double start = x;
        for (const auto& run : runs)
            draw(run.text, run.emphasis ? boldFont : titleFont, run.emphasis);
        p.restore();
        x = start + std::max(0.0, titleWidth) + 10;
        if (!row.meta.isEmpty() && end - x > 0) {
            const QFont metaFont = systemFont(12);
            p.setFont(metaFont);
            p.setPen(pal.faint);
            // A folder's place is cut in its middle, so the top folder and the count stay.
            const Qt::TextElideMode mode
                = std::holds_alternative<PaletteTargets::Folder>(row.target) ? Qt::ElideMiddle : Qt::ElideRight;
            p.drawText(QRectF(x, r.top(), end - x, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                QFontMetricsF(metaFont).elidedText(row.meta, mode, end - x));
        }
    }

    static QString symbol(const PaletteTarget& target)
    {
        if (std::holds_alternative<PaletteTargets::Ask>(target))
            return QStringLiteral("✦");
        if (std::holds_alternative<PaletteTargets::Note>(target))
            return QStringLiteral("▤");
        if (std::holds_alternative<PaletteTargets::Folder>(target))
            return QStringLiteral("▭");
        switch (std::get<PaletteTargets::Command>(target).id) {
        case PaletteCommandID::newNote:
            return QStringLiteral("+");
        case PaletteCommandID::newActionItem:
            return QStringLiteral("✓");
        case PaletteCommandID::openSettings:
            return QStringLiteral("⚙");
        case PaletteCommandID::toggleAppearance:
            return QStringLiteral("☾");
        }
        return {};
    }

    CommandPaletteView* m_view;
};

CommandPaletteView::CommandPaletteView(Inputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_in(std::move(inputs))
    , m_openedAt(QDateTime::currentDateTimeUtc())
{
    setAttribute(Qt::WA_NoSystemBackground);
    m_panel = new PanelFrame(&m_scheme, this);

    m_field = new QLineEdit(m_panel);
    m_field->setFrame(false);
    m_field->setFont(systemFont(15));
    const QString placeholder = m_in.intent == PaletteIntent::pin ? lib("library.palette.pin_a_page", "Pin a page")
                                                                  : QStringLiteral("Search or ask");
    m_field->setPlaceholderText(placeholder);
    m_field->setAccessibleName(placeholder);
    m_field->installEventFilter(this);
    auto* esc = new QuietKeycapView(QStringLiteral("esc"), QuietKeycap::Variant::palette, m_panel);
    esc->setObjectName(QStringLiteral("paletteEsc"));
    m_rankLater = new QTimer(this);
    m_rankLater->setSingleShot(true);
    m_rankLater->setInterval(0);
    connect(m_rankLater, &QTimer::timeout, this, [this] { recompute(); });
    connect(m_field, &QLineEdit::textChanged, this, [this] {
        if (m_in.notes.size() < kRankLaterNotes) {
            recompute();
            return;
        }
        m_rankPending = true;
        m_rankLater->start();
    });

    for (int i = 0; i < 3; ++i)
        m_dividers << new Divider(&m_scheme, m_panel);

    m_tabRow = new QWidget(m_panel);
    m_tabRow->setAccessibleName(lib("library.palette.scope_tabs_label", "Search scope"));
    m_tabLayout = new QHBoxLayout(m_tabRow);
    m_tabLayout->setContentsMargins(12, 8, 12, 8);
    m_tabLayout->setSpacing(4);

    m_scroll = new QScrollArea(m_panel);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(false);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_results = new PaletteResultsWidget(this);
    m_scroll->setWidget(m_results);

    m_footer = new QWidget(m_panel);
    m_listsPending = bool(m_in.makeLists);
    rebuildFooter();
    rebuildTabs();
}

CommandPaletteView::~CommandPaletteView()
{
    cancelSearch();
    // The index holds the lowered head of every body once a deep pass has run: freed on the palette's threads,
    // not in the close.
    if (m_index && m_index.use_count() == 1)
        palettePool().start([index = std::move(m_index)]() mutable {
            index.reset();
            FreedMemory::releaseSoon();
        });
}

void CommandPaletteView::setScheme(ColorScheme scheme)
{
    m_scheme = scheme;
    rebuildTabs();
    rebuildFooter();
    for (auto* cap : m_panel->findChildren<QuietKeycapView*>())
        cap->setScheme(scheme);
    QPalette fieldPalette = m_field->palette();
    const QuietPal pal(scheme);
    fieldPalette.setColor(QPalette::Text, pal.ink);
    fieldPalette.setColor(QPalette::PlaceholderText, pal.placeholder);
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(fieldPalette);
    update();
}

void CommandPaletteView::setNotes(const VaultDocs& notes)
{
    m_in.notes = notes;
    ++m_notesGeneration;
    recompute();
}

QList<PaletteScope> CommandPaletteView::scopeList() const
{
    if (m_in.intent == PaletteIntent::pin)
        return {PaletteScope::notes, PaletteScope::folders};
    return PaletteScopes::available(!m_in.tasks.isEmpty(), m_in.askEnabled);
}

std::shared_ptr<PaletteIndex> CommandPaletteView::currentIndex()
{
    // The index comes with the lists, over the notes alone first: never built here over the whole vault.
    if (m_listsPending)
        return m_index;
    if (m_index && m_index->coversNotes(m_in.notes, m_notesGeneration) && m_in.tasks == m_index->tasks()
        && m_in.folders == m_index->folders())
        return m_index;
    m_index = std::make_shared<PaletteIndex>(m_in.notes, m_notesGeneration, m_in.tasks, m_in.folders);
    return m_index;
}

PaletteRanking::Input CommandPaletteView::rankingInput() const
{
    PaletteRanking::Input in;
    in.query = m_field->text();
    in.notes = m_in.notes;
    in.notesGeneration = m_notesGeneration;
    in.tasks = m_in.tasks;
    in.folders = m_in.folders;
    in.commands = PaletteCommands::available(m_in.actions);
    in.askEnabled = m_in.askEnabled;
    in.scope = m_scope;
    in.pinnedNotePaths = m_in.pinnedNotePaths;
    in.folderIcons = m_in.folderIcons;
    in.intent = m_in.intent;
    in.now = m_openedAt;
    in.bodyScanLimit = 0;
    in.index = m_index;
    return in;
}

void CommandPaletteView::cancelSearch()
{
    if (m_searchCancel)
        m_searchCancel->store(true);
    m_searchCancel.reset();
}

void CommandPaletteView::recompute()
{
    m_rankPending = false;
    m_rankLater->stop();
    cancelSearch();
    const quint64 generation = ++m_searchGeneration;
    currentIndex();
    PaletteRanking::Input in = rankingInput();
    // The shallow pass: no body is read, cheap enough for every keystroke.
    setSections(PaletteRanking::sections(in));
    setSelected(PaletteRanking::rows(m_sections).isEmpty() ? std::nullopt : std::optional<int>(0));
    // While the lists are being made their arrival ranks again and starts the deep pass, whose bodies go into the
    // index that comes with them.
    if (in.query.trimmed().isEmpty() || m_listsPending || !in.index)
        return;

    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_searchCancel = cancel;
    const QPointer<CommandPaletteView> self(this);
    // The pause runs from the keystroke, not from when a pool thread is free, and ends on time: slices of a fixed
    // length overshot by a millisecond or two each on a busy machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeepPassDelayMs);
    palettePool().start([in = std::move(in), cancel, generation, self, deadline]() mutable {
        // A pause first, so a burst of keystrokes costs one deep pass; cut short by cancellation.
        for (auto now = std::chrono::steady_clock::now(); now < deadline && !cancel->load();
             now = std::chrono::steady_clock::now())
            std::this_thread::sleep_for(
                std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(5)));
        if (cancel->load())
            return;
        in.index->ensureBodies();
        if (cancel->load())
            return;
        in.bodyScanLimit = 50000;
        QList<PaletteSection> result = PaletteRanking::sections(in, [&] { return cancel->load(); });
        if (cancel->load())
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, result = std::move(result)] {
                if (self)
                    self->applyDeep(generation, result);
            },
            Qt::QueuedConnection);
    });
}

void CommandPaletteView::startLists()
{
    if (!m_in.makeLists || m_listsStarted)
        return;
    m_listsStarted = true;
    struct Made {
        PaletteLists lists;
        std::shared_ptr<PaletteIndex> index;
        quint64 notesGeneration = 0;
    };
    OffMainThread::run<Made>([](std::function<void()> job) { palettePool().start(std::move(job)); }, this,
        [make = m_in.makeLists, notes = m_in.notes, generation = m_notesGeneration,
            self = QPointer<CommandPaletteView>(this)] {
            // The notes' haystacks first, so the keys typed meanwhile are ranked through them.
            auto notesOnly
                = std::make_shared<PaletteIndex>(notes, generation, QList<SourcedTask> {}, QList<PaletteFolder> {});
            MainThread::async([self, notesOnly, generation] {
                if (self && self->m_listsPending && generation == self->m_notesGeneration)
                    self->m_index = notesOnly;
            });
            Made made;
            made.lists = make();
            made.index = notesOnly->withLists(made.lists.tasks, made.lists.folders);
            made.notesGeneration = generation;
            return made;
        },
        [this](Made made) { applyLists(std::move(made.lists), std::move(made.index), made.notesGeneration); });
}

void CommandPaletteView::applyLists(PaletteLists lists, std::shared_ptr<PaletteIndex> index, quint64 notesGeneration)
{
    m_in.tasks = std::move(lists.tasks);
    m_in.folders = std::move(lists.folders);
    m_listsPending = false;
    // Notes handed in meanwhile are not the ones this index covers: the next recompute builds one over them.
    m_index = notesGeneration == m_notesGeneration ? std::move(index) : nullptr;
    // The row the user moved to while the lists were made stays selected if it is still there.
    const QList<PaletteRow> before = PaletteRanking::rows(m_sections);
    std::optional<QString> previous;
    if (m_selected && *m_selected >= 0 && *m_selected < before.size())
        previous = before[*m_selected].id;
    rebuildTabs();
    recompute();
    if (previous) {
        QList<QString> ids;
        for (const PaletteRow& r : PaletteRanking::rows(m_sections))
            ids << r.id;
        setSelected(PaletteSelection::carried(previous, ids));
    }
    emit listsArrived();
}

void CommandPaletteView::applyDeep(quint64 generation, const QList<PaletteSection>& result)
{
    if (generation != m_searchGeneration)
        return; // a newer recompute started since
    const QList<PaletteRow> before = PaletteRanking::rows(m_sections);
    std::optional<QString> previous;
    if (m_selected && *m_selected >= 0 && *m_selected < before.size())
        previous = before[*m_selected].id;
    setSections(result);
    QList<QString> ids;
    for (const PaletteRow& r : PaletteRanking::rows(m_sections))
        ids << r.id;
    setSelected(PaletteSelection::carried(previous, ids));
    m_searchCancel.reset();
    emit deepResultApplied(generation);
}

void CommandPaletteView::setSections(QList<PaletteSection> sections)
{
    m_sections = std::move(sections);
    layoutPanel();
    m_results->update();
}

void CommandPaletteView::setSelected(std::optional<int> selected)
{
    const bool changed = selected != m_selected;
    m_selected = selected;
    m_results->update();
    if (!changed || !selected)
        return;
    if (const auto r = m_results->rowRect(*selected))
        m_scroll->ensureVisible(int(r->center().x()), int(r->center().y()), 0, int(kRow / 2));
}

void CommandPaletteView::changeScope(PaletteScope scope)
{
    if (scope == m_scope)
        return;
    m_scope = scope;
    rebuildTabs();
    recompute();
}

bool CommandPaletteView::isPinned(const PaletteRow& row) const
{
    if (const auto* note = std::get_if<PaletteTargets::Note>(&row.target))
        return m_in.pinnedNotePaths.contains(note->path);
    if (const auto* folder = std::get_if<PaletteTargets::Folder>(&row.target))
        return m_in.pinnedFolderPaths.contains(folder->path);
    return false;
}

void CommandPaletteView::activate(const PaletteRow& row, bool newTab)
{
    if (m_in.intent == PaletteIntent::pin) {
        if (m_in.onTogglePin)
            m_in.onTogglePin(row.target);
    } else if (const auto* command = std::get_if<PaletteTargets::Command>(&row.target)) {
        if (const auto& action = m_in.actions.action(command->id))
            action();
    } else if (m_in.onOpen) {
        m_in.onOpen(row.target, newTab);
    }
    if (m_in.onClose)
        m_in.onClose();
}

void CommandPaletteView::apply(PaletteKey key)
{
    // The rows a key moves through or opens are those of the query as it reads now.
    if (m_rankPending)
        recompute();
    const QList<PaletteRow> rows = PaletteRanking::rows(m_sections);
    const auto step = PaletteSelection::reduce(m_selected, int(rows.size()), key);
    setSelected(step.selected);
    using K = PaletteSelection::Action::Kind;
    switch (step.action.kind) {
    case K::activate:
    case K::activateInNewTab:
        activate(rows[step.action.row], step.action.kind == K::activateInNewTab);
        break;
    case K::close:
        if (m_in.onClose)
            m_in.onClose();
        break;
    case K::nextScope:
    case K::previousScope:
        changeScope(PaletteScopes::cycled(m_scope, scopeList(), step.action.kind == K::previousScope));
        break;
    case K::none:
        break;
    }
}

bool CommandPaletteView::eventFilter(QObject* watched, QEvent* event)
{
    // The palette's keys are its own while the field has them: a window shortcut on the same key (Escape leaves
    // settings) must not take them first.
    if (watched == m_field && event->type() == QEvent::ShortcutOverride) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            event->accept();
            return true;
        default:
            break;
        }
    }
    // The field sees Tab before the focus chain would take it; Shift-Tab arrives as Backtab.
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        std::optional<PaletteKey> mapped;
        switch (key->key()) {
        case Qt::Key_Up:
            mapped = PaletteKey::up;
            break;
        case Qt::Key_Down:
            mapped = PaletteKey::down;
            break;
        case Qt::Key_Escape:
            mapped = PaletteKey::escape;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Ctrl stands for Command; other modifiers make a plain Return.
            mapped = key->modifiers().testFlag(Qt::ControlModifier) ? PaletteKey::commandEnter : PaletteKey::enter;
            break;
        case Qt::Key_Tab:
            mapped = key->modifiers().testFlag(Qt::ShiftModifier) ? PaletteKey::shiftTab : PaletteKey::tab;
            break;
        case Qt::Key_Backtab:
            mapped = PaletteKey::shiftTab;
            break;
        default:
            break;
        }
        if (mapped) {
            apply(*mapped);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CommandPaletteView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (e->spontaneous())
        return;
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    m_scope = m_in.intent == PaletteIntent::pin ? PaletteScope::notes : PaletteScope::all;
    m_openedAt = QDateTime::currentDateTimeUtc();
    startLists();
    rebuildTabs();
    recompute();
    // Focus goes straight to the field: no search of the widget tree for it.
    m_field->setFocus(Qt::OtherFocusReason);
}

void CommandPaletteView::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    if (!e->spontaneous())
        cancelSearch();
}

void CommandPaletteView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), QColor::fromRgbF(10 / 255.0, 9 / 255.0, 6 / 255.0, 0.55));
}

void CommandPaletteView::mousePressEvent(QMouseEvent* e)
{
    // The backdrop: a click anywhere outside the panel closes.
    if (!m_panel->geometry().contains(e->pos()) && m_in.onClose)
        m_in.onClose();
}

void CommandPaletteView::resizeEvent(QResizeEvent*)
{
    layoutPanel();
}

double CommandPaletteView::maxResults(double h)
{
    // Everything else the panel stacks comes off too (the scope tabs and the three dividers): the footer of a panel
    // with many results fell below a small window's edge, and a tall window's panel outgrew its 760.
    const double rest = kInputRow + 1 + kTabRow + 1 + 1 + kFooter;
    return std::max(std::min(h - kTopInset - 16, 760.0) - rest, 120.0);
}

double CommandPaletteView::panelWidth(double w)
{
    return std::max(std::min(w - 32, 640.0), 0.0);
}

QList<CommandPaletteView::TitleRun> CommandPaletteView::fitTitle(
    const PaletteRow& row, double width, const QFont& regular, const QFont& bold)
{
    QList<TitleRun> runs;
    if (row.highlight) {
        const qsizetype start = std::clamp<qsizetype>(row.highlight->start, 0, row.title.size());
        const qsizetype length = std::clamp<qsizetype>(row.highlight->length, 0, row.title.size() - start);
        runs = {{row.title.left(start), false}, {row.title.mid(start, length), true},
            {row.title.mid(start + length), false}};
    } else {
        runs = {{row.title, false}};
    }
    const auto widthOf
        = [&](const TitleRun& run) { return QFontMetricsF(run.emphasis ? bold : regular).horizontalAdvance(run.text); };
    double whole = 0;
    for (const TitleRun& run : runs)
        whole += widthOf(run);
    if (whole <= width)
        return runs;
    // Cut in the run that crosses the edge, leaving room for the "…"; its ellipsis in its own font.
    const QString dots = QStringLiteral("…");
    const auto cut = [&](const TitleRun& run, double room) -> std::optional<TitleRun> {
        const QFontMetricsF fm(run.emphasis ? bold : regular);
        const double dotsWidth = fm.horizontalAdvance(dots);
        if (dotsWidth > room)
            return std::nullopt;
        qsizetype lo = 0;
        qsizetype hi = run.text.size();
        while (lo < hi) {
            const qsizetype mid = (lo + hi + 1) / 2;
            if (fm.horizontalAdvance(run.text.left(mid)) + dotsWidth <= room)
                lo = mid;
            else
                hi = mid - 1;
        }
        if (lo > 0 && run.text[lo - 1].isHighSurrogate())
            --lo;
        return TitleRun {run.text.left(lo) + dots, run.emphasis};
    };
    QList<TitleRun> out;
    double left = width;
    for (qsizetype i = 0; i < runs.size(); ++i) {
        const double w = widthOf(runs[i]);
        const double after = i + 1 < runs.size() ? QFontMetricsF(regular).horizontalAdvance(dots) : 0;
        if (w + after <= left) {
            out << runs[i];
            left -= w;
            continue;
        }
        if (const auto last = cut(runs[i], left))
            out << *last;
        break;
    }
    return out;
}

double CommandPaletteView::resultsHeight() const
{
    if (m_sections.isEmpty())
        return 8;
    double h = 44 + kRow * double(m_sections[0].rows.size());
    for (qsizetype i = 1; i < m_sections.size(); ++i)
        h += 32 + kRow * double(m_sections[i].rows.size());
    return h;
}

void CommandPaletteView::layoutPanel()
{
    const double pw = panelWidth(width());
    const int w = int(pw);
    int y = 0;
    // Input row: glyph, field, esc cap.
    m_field->setGeometry(16 + 14 + 10, y + 14, std::max(0, w - 40 - 10 - 30 - 12), 24);
    if (auto* esc = m_panel->findChild<QuietKeycapView*>(QStringLiteral("paletteEsc"))) {
        const QSize cap = esc->sizeHint();
        esc->setGeometry(w - 12 - cap.width(), int((kInputRow - cap.height()) / 2), cap.width(), cap.height());
    }
    y += int(kInputRow);
    m_dividers[0]->setGeometry(0, y, w, 1);
    y += 1;
    m_tabRow->setGeometry(0, y, w, int(kTabRow));
    y += int(kTabRow);
    m_dividers[1]->setGeometry(0, y, w, 1);
    y += 1;
    m_scroll->setVisible(!m_sections.isEmpty());
    if (!m_sections.isEmpty()) {
        const int h = int(std::min(maxResults(height()), resultsHeight()));
        m_scroll->setGeometry(0, y, w, h);
        m_results->resize(
            std::max(0, w - (resultsHeight() > h ? m_scroll->verticalScrollBar()->sizeHint().width() : 0)),
            int(resultsHeight()));
        y += h;
    }
    m_dividers[2]->setGeometry(0, y, w, 1);
    y += 1;
    m_footer->setGeometry(0, y, w, int(kFooter));
    y += int(kFooter);
    m_panel->setGeometry(int((width() - pw) / 2), int(kTopInset), w, y);
    update();
}

void CommandPaletteView::rebuildTabs()
{
    while (QLayoutItem* item = m_tabLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (PaletteScope s : scopeList()) {
        auto* tab = new ScopeTab(PaletteScopes::label(s), s == m_scope, m_scheme, m_tabRow);
        connect(tab, &QAbstractButton::clicked, this, [this, s] { changeScope(s); });
        m_tabLayout->addWidget(tab);
    }
    m_tabLayout->addStretch(1);
}

void CommandPaletteView::rebuildFooter()
{
    delete m_footer->layout();
    qDeleteAll(m_footer->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    auto* row = new QHBoxLayout(m_footer);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(12);
    const QuietPal pal(m_scheme);
    for (const PaletteCopy::Hint& hint : PaletteCopy::hints(m_in.intent)) {
        auto* cap = new QuietKeycapView(MacTextMapping::apply(hint.keys), QuietKeycap::Variant::palette, m_footer);
        cap->setScheme(m_scheme);
        auto* label = new QLabel(hint.label, m_footer);
        label->setFont(footerFont());
        QPalette lp = label->palette();
        lp.setColor(QPalette::WindowText, pal.faint);
        label->setPalette(lp);
        auto* pair = new QHBoxLayout;
        pair->setSpacing(5);
        pair->addWidget(cap);
        pair->addWidget(label);
        row->addLayout(pair);
    }
    row->addStretch(1);
    if (m_in.onSearchTips) {
        auto* tips = new QPushButton(lib("library.palette.search_tips", "Search tips"), m_footer);
        tips->setFlat(true);
        tips->setFont(footerFont());
        // A flat button's words are its palette's button text, which is the toolkit's black unless told.
        QPalette tp = tips->palette();
        tp.setColor(QPalette::ButtonText, pal.soft);
        tips->setPalette(tp);
        tips->setFocusPolicy(Qt::NoFocus);
        tips->setCursor(Qt::PointingHandCursor);
        connect(tips, &QPushButton::clicked, this, [this] {
            m_in.onSearchTips();
            if (m_in.onClose)
                m_in.onClose();
        });
        row->addWidget(tips);
    }
}

} // namespace tollvane
