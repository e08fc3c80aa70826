#include "window/notetools/views/BacklinksFooterEntry.h"
#include "design/L10n.h"
#include "design/Pal.h"
#include "window/notechrome/LibraryCopy.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tollvane {

BacklinksFooterEntry::BacklinksFooterEntry(QWidget* parent)
    : QWidget(parent)
{
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    m_label = new QLabel(this);
    m_button = new QPushButton(this);
    m_button->setFlat(true);
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setObjectName(QStringLiteral("backlinksButton"));
    h->addWidget(m_label);
    h->addWidget(m_button);
    connect(m_button, &QPushButton::clicked, this, [this] { openPopover(); });
    setEntry(std::nullopt, {});
}

QString BacklinksFooterEntry::text(std::optional<int> count)
{
    return count ? LibraryCopy::footerBacklinks(*count) : LibraryCopy::footerBacklinksCounting();
}

void BacklinksFooterEntry::setEntry(std::optional<int> count, const QList<BacklinkListModel::Row>& rows)
{
    m_count = count;
    m_rows = rows;
    m_label->setText(text(count));
    m_button->setText(text(count));
    m_label->setVisible(rows.isEmpty());
    m_button->setVisible(!rows.isEmpty());
    if (rows.isEmpty())
        closePopover();
}

void BacklinksFooterEntry::setScheme(ColorScheme scheme)
{
    m_scheme = scheme;
    const Pal pal(scheme);
    m_button->setStyleSheet(
        QStringLiteral("QPushButton{border:none;color:%1;text-decoration:underline}").arg(pal.soft.name()));
    m_label->setStyleSheet(QStringLiteral("color:%1").arg(pal.soft.name()));
}

bool BacklinksFooterEntry::isPressable() const
{
    return !m_rows.isEmpty();
}

QString BacklinksFooterEntry::shownText() const
{
    return m_rows.isEmpty() ? m_label->text() : m_button->text();
}

bool BacklinksFooterEntry::popoverShown() const
{
    return m_popover && m_popover->isVisible();
}

QList<QPushButton*> BacklinksFooterEntry::popoverRows() const
{
    return m_popover ? m_popover->findChildren<QPushButton*>(QStringLiteral("backlinkRow")) : QList<QPushButton*> {};
}

void BacklinksFooterEntry::closePopover()
{
    if (m_popover) {
        m_popover->hide();
        m_popover->deleteLater();
        m_popover = nullptr;
    }
}

void BacklinksFooterEntry::openPopover()
{
    if (m_rows.isEmpty())
        return;
    closePopover();
    const Pal pal(m_scheme);
    m_popover = new QFrame(this, Qt::Popup);
    m_popover->setObjectName(QStringLiteral("backlinksPopover"));
    m_popover->setStyleSheet(QStringLiteral("QFrame#backlinksPopover{background:%1;border:1px solid %2}")
                                 .arg(pal.paper.name(), pal.keyline.name()));
    m_popover->setMinimumWidth(220);
    m_popover->setMaximumWidth(320);
    auto* v = new QVBoxLayout(m_popover);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* heading = new QLabel(LibraryCopy::text("library.footer.backlinks_popover_heading", "Linked from"), m_popover);
    heading->setStyleSheet(
        QStringLiteral("font-size:12px;font-weight:900;color:%1;padding:12px 14px 6px 14px").arg(pal.ink.name()));
    v->addWidget(heading);
    auto* line = new QFrame(m_popover);
    line->setFrameShape(QFrame::HLine);
    v->addWidget(line);
    for (const BacklinkListModel::Row& row : m_rows) {
        auto* b = new QPushButton(row.title + QLatin1Char('\n') + row.notebook, m_popover);
        b->setObjectName(QStringLiteral("backlinkRow"));
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QPushButton{text-align:left;padding:8px 14px;color:%1;border:none}"
                                        "QPushButton:hover{background:%2}")
                             .arg(pal.ink.name(), pal.panel.name()));
        connect(b, &QPushButton::clicked, this, [this, id = row.id] {
            closePopover(); // closed before the note opens
            if (onOpenRow)
                onOpenRow(id);
        });
        v->addWidget(b);
    }
    m_popover->adjustSize();
    const QPoint at = m_button->mapToGlobal(QPoint(0, 0));
    m_popover->move(at.x(), at.y() - m_popover->height() - 4);
    m_popover->show();
}

} // namespace tollvane
