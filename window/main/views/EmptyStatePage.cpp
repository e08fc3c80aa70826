#include "window/main/views/EmptyStatePage.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tollvane {

EmptyStatePage::EmptyStatePage(const QString& title, const QString& message, const QString& action, QWidget* parent)
    : QWidget(parent)
{
    auto* v = new QVBoxLayout(this);
    v->addStretch(1);
    auto* t = new QLabel(title, this);
    QFont f = t->font();
    f.setPointSizeF(19);
    f.setBold(true);
    t->setFont(f);
    t->setAlignment(Qt::AlignCenter);
    auto* m = new QLabel(message, this);
    m->setWordWrap(true);
    m->setAlignment(Qt::AlignCenter);
    auto* b = new QPushButton(action, this);
    connect(b, &QPushButton::clicked, this, &EmptyStatePage::actionClicked);
    v->addWidget(t);
    v->addWidget(m);
    v->addWidget(b, 0, Qt::AlignCenter);
    v->addStretch(1);
}

} // namespace tollvane
