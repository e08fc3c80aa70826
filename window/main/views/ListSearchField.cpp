#include "window/main/views/ListSearchField.h"

#include "design/Pal.h"
#include "vault/browser/VaultBrowserModel.h"
#include "window/mainmodel/WindowRouting.h"
#include "window/notechrome/LibraryCopy.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace tollvane {

namespace {

QString searchFieldCss(const QColor& c)
{
    return c.name(QColor::HexArgb);
}

} // namespace

ListSearchField::ListSearchField(ColorScheme scheme, VaultBrowserModel& model, const WindowNav& nav, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_nav(nav)
{
    setObjectName(QStringLiteral("listSearchField"));
    setFixedHeight(24);
    setMaximumWidth(220);
    const Pal pal(scheme);
    setStyleSheet(QStringLiteral("#listSearchField { border: 1px solid %1; border-radius: 12px }")
                      .arg(searchFieldCss(
                          QColor::fromRgbF(pal.keyline.redF(), pal.keyline.greenF(), pal.keyline.blueF(), 4.0 / 7.0))));
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(10, 0, 10, 0);
    h->setSpacing(7);
    auto* glass = new QLabel(QStringLiteral("⌕"), this);
    glass->setStyleSheet(QStringLiteral("color: %1").arg(searchFieldCss(pal.soft)));
    h->addWidget(glass);
    m_edit = new QLineEdit(this);
    m_edit->setPlaceholderText(LibraryCopy::text("library.sidebar.search_placeholder", "Search"));
    m_edit->setFrame(false);
    m_edit->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; color: %1 }").arg(searchFieldCss(pal.ink)));
    QFont f = m_edit->font();
    f.setPointSizeF(11.5);
    m_edit->setFont(f);
    h->addWidget(m_edit, 1);
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString& text) {
        const auto reaction = ListSearchReaction::onChange(m_nav.nav(), text);
        m_model.setSearch(text);
        if (reaction.showAllNotes)
            emit showAllNotesRequested();
        if (reaction.closeFind)
            emit closeFindRequested();
    });
    connect(&m_model, &VaultBrowserModel::searchChanged, this, [this] {
        if (m_edit->text() != m_model.search())
            m_edit->setText(m_model.search());
    });
}

} // namespace tollvane
