#include "editor/inline/views/PageIconHeader.h"

#include "design/L10n.h"
#include "markdown/icons/PageIcon.h"

#include <QGraphicsOpacityEffect>
#include <QPushButton>
#include <QVBoxLayout>

namespace tollvane {

PageIconHeader::PageIconHeader(std::optional<QString> icon, bool canSetIcon, QWidget* content, QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_Hover);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (canSetIcon) {
        const auto shown = PageIcon::normalized(icon);
        if (shown) {
            m_icon = new QPushButton(*shown, this);
            m_icon->setFlat(true);
            m_icon->setFixedSize(52, 52);
            QFont f = m_icon->font();
            f.setPixelSize(44);
            m_icon->setFont(f);
            m_icon->setAccessibleName(L10n::string(u"library.emoji.page_icon_a11y"_qs, u"Library"_qs, u"Page icon"_qs));
            connect(m_icon, &QPushButton::clicked, this, [this] {
                if (onOpenPicker)
                    onOpenPicker();
            });
            column->addWidget(m_icon, 0, Qt::AlignLeft);
        } else {
            const QString label = L10n::string(u"library.emoji.add_icon"_qs, u"Library"_qs, u"Add icon"_qs);
            m_add = new QPushButton(u"\u263A  "_qs + label, this);
            m_add->setFlat(true);
            m_add->setFixedHeight(26);
            m_add->setAccessibleName(label);
            m_addOpacity = new QGraphicsOpacityEffect(m_add);
            m_add->setGraphicsEffect(m_addOpacity);
            connect(m_add, &QPushButton::clicked, this, [this] {
                if (onOpenPicker)
                    onOpenPicker();
            });
            column->addWidget(m_add, 0, Qt::AlignLeft);
            updateAddOpacity();
        }
    }
    if (content)
        column->addWidget(content);
}

void PageIconHeader::setPickerShown(bool shown)
{
    m_pickerShown = shown;
    updateAddOpacity();
}

bool PageIconHeader::isAddVisible() const
{
    return m_addOpacity && m_addOpacity->opacity() > 0;
}

void PageIconHeader::enterEvent(QEnterEvent*)
{
    m_hovered = true;
    updateAddOpacity();
}

void PageIconHeader::leaveEvent(QEvent*)
{
    m_hovered = false;
    updateAddOpacity();
}

void PageIconHeader::updateAddOpacity()
{
    if (m_addOpacity)
        m_addOpacity->setOpacity(m_hovered || m_pickerShown ? 1.0 : 0.0);
}

} // namespace tollvane
