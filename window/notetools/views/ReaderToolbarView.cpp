#include "window/notetools/views/ReaderToolbarView.h"
#include "design/Pal.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"
#include "window/notechrome/LibraryCopy.h"
#include "window/notetools/views/NoteToolsDialogs.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

namespace tollvane {

namespace {

QString glyph(const QString& symbol)
{
    static const QHash<QString, QString> g{{"note.text", "☰"}, {"folder", "📁"}, {"checkmark", "✓"},
        {"doc.on.doc", "⧉"}, {"link", "🔗"}, {"square.and.arrow.down", "⤓"}, {"square.and.arrow.up", "⤒"},
        {"macwindow.on.rectangle", "❐"}, {"trash", "🗑"}};
    return g.value(symbol, symbol);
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
            b->setText(glyph(items[k].symbol));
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
        b->setText(glyph(item.symbol));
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
    return NoteToolsDialogs::askDelete(window());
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
