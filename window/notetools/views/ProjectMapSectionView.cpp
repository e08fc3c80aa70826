#include "window/notetools/views/ProjectMapSectionView.h"
#include "design/Brand.h"
#include "design/Pal.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tollvane {

ProjectMapSectionView::ProjectMapSectionView(QWidget* parent) : QWidget(parent)
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 10, 0, 0);
    m_column->setSpacing(13);
    rebuild();
}

void ProjectMapSectionView::setModel(const ProjectMapSectionModel& model)
{
    m_model = model;
    rebuild();
}

void ProjectMapSectionView::setScheme(ColorScheme scheme)
{
    m_scheme = scheme;
    rebuild();
}

QList<QPushButton*> ProjectMapSectionView::cards() const
{
    return findChildren<QPushButton*>(QStringLiteral("projectCard"));
}

QStringList ProjectMapSectionView::taskTexts() const
{
    QStringList out;
    for (const QLabel* l : findChildren<QLabel*>(QStringLiteral("taskText")))
        out.append(l->text());
    return out;
}

int ProjectMapSectionView::dividerCount() const
{
    return int(findChildren<QFrame*>(QStringLiteral("rowDivider")).size());
}

bool ProjectMapSectionView::showsEmptyText() const
{
    return findChild<QLabel*>(QStringLiteral("projectMapEmpty")) != nullptr;
}

bool ProjectMapSectionView::showsActionItemsHeading() const
{
    return findChild<QLabel*>(QStringLiteral("actionItemsHeading")) != nullptr;
}

void ProjectMapSectionView::rebuild()
{
    // A card's click may rebuild the section (the host re-renders): the old widgets go later, not under the click.
    while (QLayoutItem* item = m_column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    const Pal pal(m_scheme);
    auto* header = new QWidget(this);
    auto* hh = new QHBoxLayout(header);
    hh->setContentsMargins(0, 0, 0, 0);
    hh->setSpacing(10);
    auto* tile = new QLabel(QStringLiteral("🗺"), header);
    tile->setFixedSize(26, 26);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QStringLiteral("background:%1;border:2px solid %2;border-radius:8px;color:%2")
                            .arg(Brand::mint().name(), Brand::ink().name()));
    hh->addWidget(tile);
    auto* title = new QLabel(ProjectMapSectionModel::heading(), header);
    title->setStyleSheet(QStringLiteral("font-size:18px;font-weight:800;color:%1").arg(pal.ink.name()));
    hh->addWidget(title);
    hh->addStretch(1);
    m_column->addWidget(header);

    if (m_model.cards.isEmpty()) {
        auto* empty = new QLabel(ProjectMapSectionModel::emptyText(), this);
        empty->setObjectName(QStringLiteral("projectMapEmpty"));
        empty->setStyleSheet(QStringLiteral("font-size:13px;font-weight:500;color:%1").arg(pal.soft.name()));
        m_column->addWidget(empty);
        return;
    }
    auto* cards = new QWidget(this);
    auto* cv = new QVBoxLayout(cards);
    cv->setContentsMargins(0, 0, 2, 2);
    cv->setSpacing(8);
    for (const ProjectMapSectionModel::Card& card : m_model.cards) {
        auto* b = new QPushButton(card.title, cards);
        b->setObjectName(QStringLiteral("projectCard"));
        b->setProperty("folderSymbol", card.folderSymbol);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QPushButton{text-align:left;padding:9px 12px;font-size:13px;font-weight:600;"
                                        "color:%1;background:%2;border:2.5px solid %3;border-radius:10px}")
                             .arg(pal.ink.name(), pal.panel.name(), pal.keyline.name()));
        connect(b, &QPushButton::clicked, this, [this, path = card.path] {
            if (onOpenNote)
                onOpenNote(path);
        });
        cv->addWidget(b);
    }
    m_column->addWidget(cards);
    if (m_model.openItems.isEmpty())
        return;
    auto* items = new QWidget(this);
    auto* iv = new QVBoxLayout(items);
    iv->setContentsMargins(0, 0, 0, 0);
    iv->setSpacing(4);
    auto* heading = new QLabel(ProjectMapSectionModel::actionItemsHeading(), items);
    heading->setObjectName(QStringLiteral("actionItemsHeading"));
    heading->setStyleSheet(QStringLiteral("font-size:12.5px;font-weight:700;color:%1;padding-top:6px").arg(pal.soft.name()));
    iv->addWidget(heading);
    for (const ProjectMapSectionModel::TaskRow& row : m_model.openItems) {
        if (row.dividerAbove) {
            auto* line = new QFrame(items);
            line->setObjectName(QStringLiteral("rowDivider"));
            line->setFrameShape(QFrame::HLine);
            line->setStyleSheet(QStringLiteral("color:%1").arg(pal.hairline.name()));
            iv->addWidget(line);
        }
        auto* r = new QWidget(items);
        auto* rh = new QHBoxLayout(r);
        rh->setContentsMargins(0, 2, 0, 2);
        auto* check = new QPushButton(QStringLiteral("○"), r);
        check->setFlat(true);
        check->setToolTip(QStringLiteral("Mark done"));
        check->setCursor(Qt::PointingHandCursor);
        connect(check, &QPushButton::clicked, this, [this, task = row.task] {
            if (onToggleTask)
                onToggleTask(task);
        });
        rh->addWidget(check);
        auto* text = new QLabel(row.owner ? row.text + QStringLiteral(" · ") + *row.owner : row.text, r);
        text->setObjectName(QStringLiteral("taskText"));
        text->setStyleSheet(QStringLiteral("color:%1").arg(pal.ink.name()));
        rh->addWidget(text, 1);
        if (row.showDate && row.task.due) {
            auto* due = new QLabel(QLocale().toString(row.task.due->date(), QLocale::ShortFormat), r);
            due->setStyleSheet(QStringLiteral("color:%1").arg(pal.soft.name()));
            rh->addWidget(due);
        }
        iv->addWidget(r);
    }
    m_column->addWidget(items);
}

} // namespace tollvane
