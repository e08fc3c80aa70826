#include "window/notetools/views/ReaderToolbarView.h"
#include "design/Pal.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"
#include "window/notechrome/LibraryCopy.h"
#include "window/notetools/views/NoteToolsDialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QToolButton>

namespace tollvane {

namespace {

// The toolbar's symbols as strokes of our own, so they draw the same with any installed font.
QIcon drawSymbolIcon(const QString& symbol, const QColor& ink, qreal ratio)
{
    QPixmap pixmap(QSize(16, 16) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const auto arrow = [&](bool down) {
        const qreal tip = down ? 10.5 : 1.5;
        const qreal tail = down ? 1.5 : 10.5;
        p.drawLine(QPointF(8, tail), QPointF(8, tip));
        p.drawPolyline(
            QPolygonF({QPointF(5, down ? tip - 3 : tip + 3), QPointF(8, tip), QPointF(11, down ? tip - 3 : tip + 3)}));
        p.drawPolyline(QPolygonF({QPointF(4, 8), QPointF(2.5, 8), QPointF(2.5, 14.5), QPointF(13.5, 14.5),
            QPointF(13.5, 8), QPointF(12, 8)}));
    };
    if (symbol == u"note.text") {
        for (qreal y : {4.0, 8.0, 12.0})
            p.drawLine(QPointF(3, y), QPointF(y == 12.0 ? 9 : 13, y));
    } else if (symbol == u"folder") {
        p.drawPolygon(QPolygonF({QPointF(1.5, 4), QPointF(6, 4), QPointF(7.5, 5.5), QPointF(14.5, 5.5),
            QPointF(14.5, 13), QPointF(1.5, 13)}));
    } else if (symbol == u"checkmark") {
        p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4.5)}));
    } else if (symbol == u"doc.on.doc") {
        p.drawRoundedRect(QRectF(5.5, 1.5, 8, 10), 1.5, 1.5);
        p.drawPolyline(QPolygonF(
            {QPointF(3.5, 4.5), QPointF(2.5, 4.5), QPointF(2.5, 14.5), QPointF(10.5, 14.5), QPointF(10.5, 13.5)}));
    } else if (symbol == u"link") {
        p.save();
        p.translate(8, 8);
        p.rotate(-45);
        p.drawRoundedRect(QRectF(-7, -2.5, 7.5, 5), 2.5, 2.5);
        p.drawRoundedRect(QRectF(-0.5, -2.5, 7.5, 5), 2.5, 2.5);
        p.restore();
    } else if (symbol == u"square.and.arrow.down") {
        arrow(true);
    } else if (symbol == u"square.and.arrow.up") {
        arrow(false);
    } else if (symbol == u"macwindow.on.rectangle") {
        p.drawRect(QRectF(4.5, 1.5, 10, 8));
        p.drawLine(QPointF(4.5, 4), QPointF(14.5, 4));
        p.drawPolyline(QPolygonF(
            {QPointF(2.5, 5.5), QPointF(1.5, 5.5), QPointF(1.5, 14.5), QPointF(11.5, 14.5), QPointF(11.5, 12)}));
    } else if (symbol == u"trash") {
        p.drawLine(QPointF(2, 4), QPointF(14, 4));
        p.drawPolyline(QPolygonF({QPointF(6, 4), QPointF(6, 2), QPointF(10, 2), QPointF(10, 4)}));
        p.drawPolyline(QPolygonF({QPointF(3.5, 4), QPointF(4.5, 14.5), QPointF(11.5, 14.5), QPointF(12.5, 4)}));
        p.drawLine(QPointF(8, 6.5), QPointF(8, 12));
    } else {
        p.setBrush(ink);
        p.drawEllipse(QPointF(8, 8), 1.5, 1.5);
    }
    return QIcon(pixmap);
}

// Each symbol drawn once for each ink: the page's every refresh sets the row's faces again, several times as a note
// opens. Main thread.
QIcon symbolIcon(const QString& symbol, const QColor& ink)
{
    static QHash<QString, QIcon> drawn;
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    const QString key = symbol + u'|' + QString::number(ink.rgba()) + u'|' + QString::number(ratio);
    auto it = drawn.find(key);
    if (it == drawn.end())
        it = drawn.insert(key, drawSymbolIcon(symbol, ink, ratio));
    return *it;
}

// A face set again only when it changed: setting even the same one lays the button out anew.
void setFace(QToolButton* button, const QIcon& icon)
{
    if (button->icon().cacheKey() != icon.cacheKey())
        button->setIcon(icon);
}

} // namespace

ReaderToolbarView::ReaderToolbarView(QWidget* parent)
    : QWidget(parent)
    , m_feedback([alive = std::weak_ptr<int>(m_alive)](int ms, std::function<void()> work) {
        QTimer::singleShot(ms, [alive, work] {
            if (!alive.expired())
                work();
        });
    })
{
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(2);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    rebuild();
}

ReaderToolbarView::~ReaderToolbarView() = default;

void ReaderToolbarView::setInputs(Inputs inputs)
{
    m_in = std::move(inputs);
    rebuild();
}

void ReaderToolbarView::setScheme(ColorScheme scheme)
{
    m_scheme = scheme;
    rebuild();
}

void ReaderToolbarView::clearFeedback()
{
    m_feedback.clear();
    rebuild();
}

QToolButton* ReaderToolbarView::button(ReaderToolbarPlan::Control control) const
{
    for (const auto& [c, b] : m_buttons)
        if (c == control)
            return b;
    return nullptr;
}

QList<ReaderToolbarPlan::Control> ReaderToolbarView::controls() const
{
    QList<ReaderToolbarPlan::Control> out;
    for (const auto& [c, b] : m_buttons)
        out.append(c);
    return out;
}

void ReaderToolbarView::flashFeedback(ReaderToolbarFeedback kind)
{
    std::weak_ptr<int> alive = m_alive;
    m_feedback.flash(kind, [this, alive] {
        if (!alive.expired())
            rebuild();
    });
}

void ReaderToolbarView::rebuild()
{
    ReaderToolbarPlan::Inputs plan = m_in.plan;
    plan.feedback = m_feedback.current();
    QList<ReaderToolbarPlan::Item> items = ReaderToolbarPlan::row(plan);
    if (!m_in.copyPathText)
        items.removeIf([](const auto& i) { return i.control == ReaderToolbarPlan::Control::copyPath; });
    // A "done" look only changes faces: the buttons (and an open menu) stay.
    QList<ReaderToolbarPlan::Control> wanted;
    for (const auto& i : items)
        wanted.append(i.control);
    // Same buttons and menu entries: only faces change, so an open menu survives a refresh of the page.
    if (wanted == controls() && m_builtDestinations == m_in.moveDestinations && m_builtScheme == m_scheme) {
        for (int k = 0; k < items.size(); ++k) {
            QToolButton* b = m_buttons[k].second;
            setFace(b, symbolIcon(items[k].symbol, Pal(m_scheme).ink));
            b->setToolTip(items[k].tooltip);
            b->setAccessibleName(items[k].accessibleName);
            b->setProperty("symbol", items[k].symbol);
        }
        return;
    }
    m_builtDestinations = m_in.moveDestinations;
    m_builtScheme = m_scheme;
    for (auto& [c, b] : m_buttons)
        b->deleteLater();
    m_buttons.clear();
    const Pal pal(m_scheme);
    using C = ReaderToolbarPlan::Control;
    for (const ReaderToolbarPlan::Item& item : items) {
        auto* b = new QToolButton(this);
        b->setAutoRaise(true);
        b->setFixedSize(26, 26);
        b->setIcon(symbolIcon(item.symbol, pal.ink));
        b->setIconSize(QSize(16, 16));
        b->setToolTip(item.tooltip);
        b->setAccessibleName(item.accessibleName);
        b->setProperty("symbol", item.symbol);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QToolButton{border:none;border-radius:6px;color:%1;font-size:14px}"
                                        "QToolButton:hover{background:%2}")
                             .arg(pal.ink.name(), pal.panel.name()));
        switch (item.control) {
        case C::transcript:
            connect(b, &QToolButton::clicked, this, [this] {
                if (m_cb.onTranscript)
                    m_cb.onTranscript();
            });
            break;
        case C::move: {
            auto* menu = new QMenu(b);
            for (const auto& [identity, title] : m_in.moveDestinations)
                menu->addAction(title, this, [this, identity = identity] {
                    if (m_cb.onMove)
                        m_cb.onMove(identity);
                    flashFeedback(ReaderToolbarFeedback::move);
                });
            menu->addSeparator();
            menu->addAction(ReaderToolbarCopy::newFolderItem(), this, [this] {
                if (m_cb.onNewFolder)
                    m_cb.onNewFolder();
            });
            b->setMenu(menu);
            b->setPopupMode(QToolButton::InstantPopup);
            break;
        }
        case C::copy:
            connect(b, &QToolButton::clicked, this, [this] {
                QGuiApplication::clipboard()->clear();
                QGuiApplication::clipboard()->setText(m_in.copyText);
                flashFeedback(ReaderToolbarFeedback::copy);
            });
            break;
        case C::copyPath:
            connect(b, &QToolButton::clicked, this, [this] {
                QGuiApplication::clipboard()->clear();
                QGuiApplication::clipboard()->setText(m_in.copyPathText.value_or(QString()));
                flashFeedback(ReaderToolbarFeedback::path);
            });
            break;
        case C::exportMenu: {
            auto* menu = new QMenu(b);
            menu->addAction(ReaderToolbarCopy::exportMarkdown(), this, [this] {
                if (m_cb.onExport)
                    m_cb.onExport(NoteExport::Format::markdown);
            });
            menu->addAction(ReaderToolbarCopy::exportPdf(), this, [this] {
                if (m_cb.onExport)
                    m_cb.onExport(NoteExport::Format::pdf);
            });
            b->setMenu(menu);
            b->setPopupMode(QToolButton::InstantPopup);
            break;
        }
        case C::shareMenu: {
            auto* menu = new QMenu(b);
            for (const auto format : {ShareNote::Format::markdown, ShareNote::Format::pdf, ShareNote::Format::webPage})
                menu->addAction(ShareNote::menuLabel(format), this, [this, format] {
                    if (m_cb.onShare)
                        m_cb.onShare(format);
                });
            b->setMenu(menu);
            b->setPopupMode(QToolButton::InstantPopup);
            break;
        }
        case C::popOut:
            connect(b, &QToolButton::clicked, this, [this] {
                if (m_cb.onPopOut && m_in.plan.hasSelection)
                    m_cb.onPopOut();
            });
            break;
        case C::remove:
            connect(b, &QToolButton::clicked, this, [this] { confirmAndDelete(); });
            break;
        }
        m_row->addWidget(b);
        m_buttons.append({item.control, b});
    }
}

ReaderToolbarView::DeleteAnswer ReaderToolbarView::askWithMessageBox()
{
    return NoteToolsDialogs::askDelete(window(), linkingNotes());
}

void ReaderToolbarView::confirmAndDelete()
{
    if (m_deleteInFlight || !m_in.plan.hasSelection)
        return;
    if (Prefs::suppressDeleteConfirm()) {
        if (m_cb.onDelete)
            m_cb.onDelete();
        return;
    }
    m_deleteInFlight = true;
    std::weak_ptr<int> alive = m_alive;
    const DeleteAnswer answer = m_askDelete ? m_askDelete() : askWithMessageBox();
    if (alive.expired())
        return;
    const bool stored = Prefs::suppressDeleteConfirm();
    const bool suppress = ReaderToolbarPlan::suppressAfterConfirm(stored, answer.dontAskAgain, answer.deleteChosen);
    if (suppress != stored)
        UserDefaults::standard().set(QString::fromLatin1(PrefsKey::suppressDeleteConfirm), true);
    m_deleteInFlight = false;
    if (answer.deleteChosen && m_cb.onDelete)
        m_cb.onDelete();
}

} // namespace tollvane
