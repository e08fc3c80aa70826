#include "app/testbuild/WidgetMap.h"

#include "copilot/views/CopilotTranscriptDelegate.h"
#include "dictation/bar/views/BarView.h"
#include "editor/markdown/ChevronPaint.h"
#include "editor/markdown/MarkdownGlyphLayoutManager.h"
#include "editor/text/TextStorage.h"
#include "editor/textview/DropAwareTextView.h"
#include "editor/textview/MarkdownTextView.h"
#include "editor/textview2/MarkdownTextView2.h"
#include "editor/textview2/TextView2StyleController.h"
#include "graph/views/GraphSceneView.h"
#include "meetings/companion/views/CompanionAskPane.h"
#include "meetings/indicator/views/MeetingIndicatorWindow.h"
#include "platform/files/AtomicFile.h"
#include "window/chrome/views/TabStripView.h"
#include "window/library/NotesListItemModel.h"
#include "window/library/views/NotesListPage.h"
#include "window/library/views/NotesListTabView.h"
#include "window/main/views/NotesBrowserView.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTimer>
#include <ctime>

namespace tollvane {

namespace {

QString clean(QString text)
{
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

QString line(const char* kind, const QWidget* window, const QString& cls, const QString& object, const QString& name,
    const QString& text, const QRect& global, const QString& state)
{
    return QStringList {QString::fromLatin1(kind), QString::number(window->winId(), 16), cls, clean(object),
        clean(name), clean(text), QString::number(global.x()), QString::number(global.y()),
        QString::number(global.width()), QString::number(global.height()), state}
        .join(QLatin1Char('\t'));
}

QString widgetText(const QWidget* w)
{
    if (const auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    if (const auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    if (const auto* c = qobject_cast<const QComboBox*>(w))
        return c->currentText();
    if (const auto* e = qobject_cast<const QLineEdit*>(w)) {
        if (e->text().isEmpty())
            return e->placeholderText();
        // A masked field's text stays out of the map, as it stays off the screen; so does a field that says its
        // text is secret though shown (the recovery words typed back).
        const bool secret = e->echoMode() != QLineEdit::Normal || e->property("secretText").toBool();
        return secret ? QString(e->text().size(), QChar(0x2022)) : e->text();
    }
    if (const auto* e = qobject_cast<const QPlainTextEdit*>(w))
        return e->toPlainText().left(WidgetMap::kTextShown);
    if (const auto* e = qobject_cast<const MarkdownTextView*>(w))
        return e->text().left(WidgetMap::kTextShown);
    if (const auto* e = qobject_cast<const MarkdownTextView2*>(w))
        return e->text().left(WidgetMap::kTextShown);
    return {};
}

QString widgetState(const QWidget* w)
{
    QStringList state;
    if (w->hasFocus())
        state << QStringLiteral("focus");
    if (!w->isEnabled())
        state << QStringLiteral("disabled");
    if (const auto* b = qobject_cast<const QAbstractButton*>(w); b && b->isCheckable() && b->isChecked())
        state << QStringLiteral("checked");
    return state.join(QLatin1Char(','));
}

QRect globalRect(const QWidget* w, const QRect& local)
{
    return QRect(w->mapToGlobal(local.topLeft()), local.size());
}

void describeItems(const QAbstractItemView* view, const QWidget* window, QStringList& out)
{
    const QAbstractItemModel* model = view->model();
    if (!model)
        return;
    const int rows = std::min(model->rowCount(view->rootIndex()), 500);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = model->index(row, 0, view->rootIndex());
        const QRect r = view->visualRect(index).intersected(view->viewport()->rect());
        if (r.isEmpty())
            continue;
        out << line("item", window, QString::fromLatin1(view->metaObject()->className()), view->objectName(),
            index.data(Qt::AccessibleTextRole).toString(), index.data(Qt::DisplayRole).toString(),
            globalRect(view->viewport(), r),
            view->selectionModel() && view->selectionModel()->isSelected(index) ? QStringLiteral("selected")
                                                                                : QString());
        // The copilot's rows paint what a click reaches: one line each, by its kind, with its help as the name.
        if (const auto* rows = qobject_cast<const CopilotTranscriptDelegate*>(view->itemDelegate()))
            for (const CopilotTranscriptDelegate::Part& part : rows->parts(view->visualRect(index), index)) {
                const QRect at = part.rect.toAlignedRect().intersected(view->viewport()->rect());
                if (at.isEmpty())
                    continue;
                QStringList state;
                if (!part.enabled)
                    state << QStringLiteral("disabled");
                if (!part.state.isEmpty())
                    state << part.state;
                out << line("part", window, QStringLiteral("CopilotRowPart"), part.object, part.help, part.text,
                    globalRect(view->viewport(), at), state.join(QLatin1Char(',')));
            }
        // The companion's answers: each citation link, by its stamp.
        if (const auto* turns = qobject_cast<const CompanionAskTurnDelegate*>(view->itemDelegate())) {
            const QRect row = view->visualRect(index);
            const QList<QRectF> links = turns->layout(index, row.width()).citations;
            const QVariantList seconds = index.data(CompanionAskThreadModel::citationsRole).toList();
            for (qsizetype i = 0; i < links.size() && i < seconds.size(); ++i) {
                const QRect at
                    = links.at(i).translated(row.topLeft()).toAlignedRect().intersected(view->viewport()->rect());
                if (!at.isEmpty())
                    out << line("part", window, QStringLiteral("CompanionAskCitation"),
                        QStringLiteral("companionAskCitation"), QString(),
                        CompanionAskPane::stampText(seconds.at(i).toDouble()), globalRect(view->viewport(), at),
                        QString());
            }
        }
    }
}

void describeNotesList(NotesBrowserView* browser, const QWidget* window, QStringList& out)
{
    NotesListTabView* list = browser->mainColumn()->notesList() ? browser->mainColumn()->notesList()->view() : nullptr;
    if (!list || !list->isVisible())
        return;
    const QWidget* viewport = list->listArea()->viewport();
    const auto* lines = qobject_cast<const QAbstractItemView*>(list->listArea());
    if (!lines || !lines->model())
        return;
    // The rows on screen only, from the first line at the top: a vault of many notes has most of them scrolled off.
    // A row's own marks come from its row, so a write costs the rows in view, not a walk over every row.
    const auto* items = qobject_cast<const NotesListItemModel*>(lines->model());
    if (!items)
        return;
    VaultBrowserModel& lib = browser->lib();
    // A search's row is found where the search index says it stands, as the list itself finds it: the generation's
    // table of every path is made only after a few walks over every note, which at a million notes held the main
    // thread for a second a write, and the write with it.
    const VaultDocs& docs = lib.docs();
    const std::function<qsizetype(const QString&)> positionOf = lib.hitPositions();
    const auto docOf = [&](const QString& id) -> const VaultDoc* {
        if (positionOf) {
            const qsizetype at = positionOf(id);
            if (at >= 0 && at < docs.size() && docs.at(at).path == id)
                return &docs.at(at);
        }
        return lib.generationCache().selected(id, lib.docsGeneration(), docs);
    };
    const QModelIndex top = lines->indexAt(QPoint(1, 1));
    for (int at = top.isValid() ? top.row() : 0; at < items->rowCount(); ++at) {
        const QModelIndex index = items->index(at, 0);
        if (lines->visualRect(index).top() > viewport->height())
            break;
        const NotesListRow* row = items->rowAt(at);
        const VaultDoc* found = row ? docOf(row->id) : nullptr;
        if (!found)
            continue;
        const VaultDoc& doc = *found;
        const std::optional<QRect> r = list->rowRect(doc.path);
        if (!r || r->intersected(viewport->rect()).isEmpty())
            continue;
        QStringList state;
        if (lib.selectedID() == doc.path)
            state << QStringLiteral("selected");
        // The phone's mark the row paints beside its title.
        if (row->isPhoneOriginMeeting)
            state << QStringLiteral("phoneMeeting");
        out << line("row", window, QStringLiteral("NotesListRow"), doc.path, doc.title, doc.folder,
            globalRect(viewport, r->intersected(viewport->rect())), state.join(QLatin1Char(',')));
        // The line a search shows under the row's title, once the row is one of the search's own.
        if (const std::optional<QString> context = row->contextWhenDrawn ? lib.searchContext(doc) : std::nullopt)
            out << line("rowContext", window, QStringLiteral("NotesListRow"), doc.path, doc.title, *context,
                globalRect(viewport, r->intersected(viewport->rect())), QString());
    }
}

// The tab strip paints its chips: one line per tab, named by its note's title.
void describeTabs(NotesBrowserView* browser, const QWidget* window, QStringList& out)
{
    TabStripView* strip = browser->topRow()->strip();
    if (!strip || !strip->isVisible())
        return;
    const NoteTabs& tabs = browser->noteTabs();
    for (qsizetype i = 0; i < tabs.tabs.size(); ++i) {
        const NoteTabs::Tab& tab = tabs.tabs.at(i);
        QString title;
        // Found once per publish of the notes, not by a walk over every note on each write.
        VaultBrowserModel& lib = browser->lib();
        if (tab.noteID)
            if (const VaultDoc* doc = lib.generationCache().selected(tab.noteID, lib.docsGeneration(), lib.docs()))
                title = doc->title;
        QStringList state;
        if (i == tabs.activeIndex)
            state << QStringLiteral("selected");
        if (tab.isPreview)
            state << QStringLiteral("preview");
        // The name is the tab's note; the text what the strip paints on the chip.
        out << line("tab", window, QStringLiteral("NoteTab"), tab.noteID.value_or(QString()), title,
            strip->items().value(i).title, globalRect(strip, strip->chipRect(int(i)).toRect()),
            state.join(QLatin1Char(',')));
    }
}

// The toggle chevrons an editor paints in view, where a click folds or opens them: one line each, by the
// toggle's ordinal, "folded" or "open".
void describeChevrons(DropAwareTextView* view, const QWidget* window, QStringList& out)
{
    auto* glyphs = dynamic_cast<MarkdownGlyphLayoutManager*>(&view->layoutManager());
    if (!glyphs)
        return;
    const QPointF origin = view->textContainerOrigin();
    for (const auto& chevron : ChevronPaint::recordsIn(*glyphs, view->visibleRect().translated(-origin)).chevrons) {
        const QRectF inView = chevron.hitRect.translated(origin);
        const QRect local(view->widgetPoint(inView.topLeft()).toPoint(), inView.size().toSize());
        out << line("chevron", window, QStringLiteral("ToggleChevron"), QString::number(chevron.ordinal), QString(),
            QString(), globalRect(view->viewport(), local),
            view->state().collapsedToggles.contains(chevron.ordinal) ? QStringLiteral("folded")
                                                                     : QStringLiteral("open"));
    }
}

// The wikilinks an editor shows in view, where a click opens them: one line each, named by the text between the
// brackets, its rect a sliver in the middle of that text.
void describeWikilinks(TextView* view, const QWidget* window, QStringList& out)
{
    const QString text = view->string();
    const QRectF visible = view->visibleRect();
    for (qsizetype open = text.indexOf(u"[["); open >= 0; open = text.indexOf(u"[[", open + 2)) {
        const qsizetype close = text.indexOf(u"]]", open + 2);
        if (close < 0)
            break;
        const QString inner = text.mid(open + 2, close - open - 2);
        if (inner.contains(u'\n'))
            continue;
        const QRectF caret = view->caretRect(int(open + 2 + inner.size() / 2), Affinity::downstream);
        if (!visible.intersects(caret))
            continue;
        const QRect local(view->widgetPoint(caret.topLeft()).toPoint(), QSize(2, std::max(2, int(caret.height()))));
        out << line("wikilink", window, QStringLiteral("Wikilink"), inner, inner, QString(),
            globalRect(view->viewport(), local), QString());
    }
}

// The second text view's task boxes (checked or not) and heading chevrons in view, where a click hits them.
void describeTextView2Chrome(MarkdownTextView2HostTextView* view, const QWidget* window, QStringList& out)
{
    const auto local = [&](const QRectF& inView) {
        return globalRect(
            view->viewport(), QRect(view->widgetPoint(inView.topLeft()).toPoint(), inView.size().toSize()));
    };
    for (const auto& mark : MarkdownTextView2Chrome::visibleListMarks(*view))
        if (mark.kind == MarkdownTextView2Chrome::ListMark::Kind::checkbox)
            out << line("checkbox", window, QStringLiteral("TaskBox"), QString::number(mark.lineStart), QString(),
                view->textStorage().paragraphText(view->textStorage().paragraphIndex(mark.lineStart)).toString(),
                local(mark.box), mark.checked ? QStringLiteral("checked") : QString());
    for (const auto& chevron : view->chrome().visibleChevrons(*view, view->styleController().collapsedHeadings()))
        out << line("chevron", window, QStringLiteral("HeadingChevron"), QString::number(chevron.ordinal), QString(),
            QString(), local(chevron.rect), chevron.folded ? QStringLiteral("folded") : QStringLiteral("open"));
}

// The graph's nodes on screen, named by id with their label and kind; the state says whether the layout rests.
void describeGraphNodes(const GraphSceneView* view, const QWidget* window, QStringList& out)
{
    for (const GraphSceneView::NodeOnScreen& n : view->nodesOnScreen()) {
        const double r = std::max(n.radius, 2.0);
        QStringList state;
        if (view->isSettled())
            state << QStringLiteral("settled");
        if (view->hoveredID() == n.id)
            state << QStringLiteral("hovered");
        if (view->selectedID() == n.id)
            state << QStringLiteral("selected");
        out << line("graphNode", window, QStringLiteral("GraphNode"), n.id, n.label, n.fileType,
            globalRect(view, QRectF(n.center.x() - r, n.center.y() - r, 2 * r, 2 * r).toRect()),
            state.join(QLatin1Char(',')));
    }
}

void describeWidget(QWidget* w, const QWidget* window, QStringList& out)
{
    if (!w->isVisible())
        return;
    out << line("widget", window, QString::fromLatin1(w->metaObject()->className()), w->objectName(),
        w->accessibleName().isEmpty() ? w->toolTip() : w->accessibleName(), widgetText(w), globalRect(w, w->rect()),
        widgetState(w));
    if (const auto* view = qobject_cast<const QAbstractItemView*>(w))
        describeItems(view, window, out);
    // A pop-up button's rows, open or not (its list is a window of its own that the walk does not reach), as
    // options: they stand where the button is, not where a click would choose them.
    if (const auto* combo = qobject_cast<const QComboBox*>(w))
        for (int row = 0; row < combo->count(); ++row)
            out << line("option", window, QStringLiteral("QComboBox"), combo->objectName(), QString(),
                combo->itemText(row), globalRect(w, w->rect()),
                row == combo->currentIndex() ? QStringLiteral("selected") : QString());
    if (auto* view = qobject_cast<DropAwareTextView*>(w)) {
        describeChevrons(view, window, out);
        describeWikilinks(view, window, out);
    }
    if (auto* view = qobject_cast<MarkdownTextView2HostTextView*>(w)) {
        describeWikilinks(view, window, out);
        describeTextView2Chrome(view, window, out);
    }
    if (const auto* graph = qobject_cast<const GraphSceneView*>(w))
        describeGraphNodes(graph, window, out);
    if (auto* browser = qobject_cast<NotesBrowserView*>(w)) {
        describeNotesList(browser, window, out);
        describeTabs(browser, window, out);
    }
    // A menu bar's titles, where the tray menu lives when no tray host runs.
    if (auto* bar = qobject_cast<QMenuBar*>(w)) {
        for (QAction* action : bar->actions())
            if (action->isVisible() && !action->isSeparator())
                out << line("action", window, QStringLiteral("QAction"), action->objectName(), action->text(),
                    action->text(), globalRect(bar, bar->actionGeometry(action)), QString());
    }
    for (QObject* child : w->children())
        if (auto* cw = qobject_cast<QWidget*>(child); cw && !cw->isWindow())
            describeWidget(cw, window, out);
}

} // namespace

WidgetMap* WidgetMap::installFromEnvironment(QObject* parent)
{
    const QString path = qEnvironmentVariable("TOLLVANE_WIDGET_MAP");
    return path.isEmpty() ? nullptr : new WidgetMap(path, parent);
}

WidgetMap::WidgetMap(QString path, QObject* parent)
    : QObject(parent)
    , m_path(std::move(path))
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, &WidgetMap::write);
    m_timer->start();
    qApp->installEventFilter(this);
}

bool WidgetMap::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Paint:
    case QEvent::UpdateRequest:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::LayoutRequest:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::ActivationChange:
    case QEvent::WindowTitleChange:
    case QEvent::WindowStateChange:
    case QEvent::EnabledChange:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        m_dirty = true;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

QString WidgetMap::describe()
{
    QStringList out;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        out << line("window", window, QString::fromLatin1(window->metaObject()->className()), window->objectName(),
            window->windowTitle(), QString(), window->frameGeometry().isValid() ? window->geometry() : QRect(),
            window->isActiveWindow() ? QStringLiteral("active") : QString());
        // The meeting indicator paints its face: its title and secondary line, then each pill where it is drawn.
        if (auto* indicator = qobject_cast<MeetingIndicatorView*>(window)) {
            const MeetingIndicatorView::Face face = indicator->face();
            out << line("face", window, QStringLiteral("MeetingIndicatorFace"), face.title, face.title, face.secondary,
                globalRect(indicator, face.textRect.toRect()), QString());
            for (const MeetingIndicatorView::Pill& pill : face.pills)
                out << line("pill", window, QStringLiteral("MeetingIndicatorPill"), pill.title, pill.title, pill.title,
                    globalRect(indicator, pill.rect.toRect()), QString());
        }
        // The dictation bar paints its pill: the title it shows, then its Cancel or Not now, and a call's Start, where
        // they are drawn.
        if (auto* bar = qobject_cast<BarView*>(window)) {
            const BarView::Layout l = bar->layout();
            out << line("bar", window, QStringLiteral("BarView"), l.title, l.title, l.title,
                globalRect(bar, l.pill.toRect()), QString());
            if (!l.ignore.isEmpty())
                out << line("barButton", window, QStringLiteral("BarView"), QStringLiteral("ignore"), QString(),
                    QString(), globalRect(bar, l.ignore.toAlignedRect()), QString());
            if (!l.start.isEmpty())
                out << line("barButton", window, QStringLiteral("BarView"), QStringLiteral("start"), QString(),
                    QString(), globalRect(bar, l.start.toAlignedRect()), QString());
        }
        if (auto* menu = qobject_cast<QMenu*>(window)) {
            for (QAction* action : menu->actions())
                if (action->isVisible() && !action->isSeparator())
                    out << line("action", window, QStringLiteral("QAction"), action->objectName(), action->text(),
                        action->text(), globalRect(menu, menu->actionGeometry(action)),
                        QStringList {action->isEnabled() ? QString() : QStringLiteral("disabled"),
                            action->isChecked() ? QStringLiteral("checked") : QString()}
                            .filter(QRegularExpression(QStringLiteral(".")))
                            .join(QLatin1Char(',')));
        }
        for (QObject* child : window->children())
            if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow())
                describeWidget(w, window, out);
    }
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

namespace {

qint64 threadCpuNs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace

void WidgetMap::write()
{
    // A change no event above tells of (a widget scrolled out of sight) shows within a second; so does the
    // map's own time, written with it.
    if (!m_dirty && ++m_idleTicks < 10)
        return;
    const qint64 start = threadCpuNs();
    const bool second = !m_dirty;
    m_dirty = false;
    m_idleTicks = 0;
    const QString now = describe();
    if (now != m_last || second) {
        const QString own = QStringLiteral("hook\t0\tWidgetMap\twidgetMapCost\t\t%1\t0\t0\t0\t0\t")
                                .arg(m_ownNs + (threadCpuNs() - start));
        if (AtomicFile::write(m_path, (now + own + u'\n').toUtf8()))
            m_last = now;
    }
    m_ownNs += threadCpuNs() - start;
}

} // namespace tollvane
