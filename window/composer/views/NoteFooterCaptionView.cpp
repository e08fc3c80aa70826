#include "window/composer/views/NoteFooterCaptionView.h"

#include "design/Pal.h"

#include <QHBoxLayout>
#include <QLabel>

namespace tollvane {

NoteFooterCaptionView::NoteFooterCaptionView(ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("noteFooterCaption"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 8, 0, 0);
    row->setSpacing(16);
    // Set on the row, not on each label, so an item a host puts in the row (the backlinks entry) reads alike.
    QFont font;
    font.setPointSizeF(11);
    font.setWeight(QFont::Medium);
    setFont(font);
    const QString colour = Pal(scheme).soft.name(QColor::HexArgb);
    for (int i = 0; i < 4; ++i) {
        auto* label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        label->setStyleSheet(QStringLiteral("color: %1").arg(colour));
        row->addWidget(label, 0, Qt::AlignVCenter);
        m_labels.append(label);
    }
    row->addStretch(1);
    setCaption({});
}

void NoteFooterCaptionView::setCaption(const NoteFooterCaption& caption)
{
    const QStringList texts = caption.texts();
    for (int i = 0; i < m_labels.size(); ++i)
        m_labels[i]->setText(texts.value(i));
}

void NoteFooterCaptionView::setCaptionWhileLoading(const NoteFooterCaption& caption)
{
    setCaption(caption);
    for (int i : {0, 1, 3})
        m_labels[i]->clear();
}

QStringList NoteFooterCaptionView::texts() const
{
    QStringList out;
    for (const QLabel* label : m_labels)
        out << label->text();
    return out;
}

} // namespace tollvane
