#include "window/notetools/views/TagsRegionView.h"
#include "design/Brand.h"
#include "design/Pal.h"
#include "design/views/QuietViews.h"
#include "vault/browser/VaultBrowserModel.h"
#include "window/notechrome/views/NoteChromeViews.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tollvane {

TagsRegionView::TagsRegionView(QWidget* parent) : QWidget(parent)
{
    m_flow = new QuietFlowLayoutWidget(this, 7);
    m_flow->setContentsMargins(0, 0, 0, 0);
    hide();
}

void TagsRegionView::setNote(const VaultDoc& doc, bool readingLayout)
{
    const auto pills = TagsRegionModel::pills(doc, readingLayout);
    m_pills = pills.value_or(QList<TagsRegionModel::Pill>{});
    rebuild();
    setVisible(pills.has_value());
}

void TagsRegionView::setScheme(ColorScheme scheme)
{
    m_scheme = scheme;
    rebuild();
}

QList<QAbstractButton*> TagsRegionView::chips() const
{
    return findChildren<QAbstractButton*>(QStringLiteral("tagChip"));
}

void TagsRegionView::rebuild()
{
    while (QLayoutItem* item = m_flow->takeAt(0)) {
        if (QWidget* w = item->widget()) { // a chip's click may rebuild the row: the chip goes later
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    const Pal pal(m_scheme);
    for (const TagsRegionModel::Pill& pill : m_pills) {
        const bool isTag = pill.kind == TagsRegionModel::Pill::Kind::tag;
        const QColor ink = isTag ? pal.ink : QColor(Brand::ink());
        const QColor fill = AccentPill::fill(pill.baseHex, m_scheme);
        const QColor text = AccentPill::foreground(pill.baseHex, m_scheme, ink);
        const QString border = AccentPill::hasBorder(m_scheme)
            ? QStringLiteral("border:2px solid %1;").arg(ink.name())
            : QStringLiteral("border:none;");
        const QString css = QStringLiteral("font-size:11px;font-weight:900;padding:4px 9px;border-radius:11px;"
                                           "background:%1;color:%2;%3")
                                .arg(fill.name(QColor::HexArgb), text.name(), border);
        QWidget* w = nullptr;
        if (isTag) {
            auto* b = new QPushButton(pill.label, this);
            b->setObjectName(QStringLiteral("tagChip"));
            b->setFlat(true);
            b->setCursor(Qt::PointingHandCursor);
            b->setToolTip(pill.help);
            b->setStyleSheet(QStringLiteral("QPushButton{") + css + QStringLiteral("}"));
            connect(b, &QPushButton::clicked, this, [this, tag = pill.value] {
                if (onTagChosen)
                    onTagChosen(TagsRegionModel::chipFilter(tag));
            });
            w = b;
        } else {
            auto* l = new QLabel(pill.label, this);
            l->setObjectName(QStringLiteral("metaPill"));
            l->setStyleSheet(QStringLiteral("QLabel{") + css + QStringLiteral("}"));
            w = l;
        }
        w->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_flow->addWidget(w);
    }
}

void TagsRegionView::showTagBrowser(VaultBrowserModel& lib, WindowNav& nav, const QString& tag)
{
    lib.setBrowsingTags(TagsRegionModel::chipFilter(tag));
    nav.setNav(WindowNav::Nav::of(WindowNav::Case::tag));
}

void TagsRegionView::prepareTagsEditor(TagTokenField& field, VaultBrowserModel& lib)
{
    field.field()->setPlaceholderText(TagsRegionModel::placeholder());
    // The model's counted vocabulary, kept current with each publish: deriving it here read every note's tags
    // on the main thread at each refresh of the page.
    field.setVocabulary(lib.tagVocabulary());
}

} // namespace tollvane
