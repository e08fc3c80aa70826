#include "window/main/views/EmptyStatePage.h"

#include "design/L10n.h"
#include "design/QuietPal.h"
#include "window/notechrome/LibraryCopy.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tollvane {

EmptyStatePage::EmptyStatePage(
    ColorScheme scheme, const QString& title, const QString& message, const QString& action, QWidget* parent)
    : QWidget(parent)
{
    // The application's palette is the toolkit's light one: without the scheme's, the heading and the line were
    // black on the dark canvas.
    const QuietPal pal(scheme);
    setPalette(quietWidgetPalette(scheme));
    auto* v = new QVBoxLayout(this);
    v->addStretch(1);
    auto* t = new QLabel(title, this);
    QFont f = t->font();
    f.setPointSizeF(19);
    f.setBold(true);
    t->setFont(f);
    t->setAlignment(Qt::AlignCenter);
    auto* m = new QLabel(message, this);
    m_message = m;
    m->setObjectName(QStringLiteral("emptyStateMessage"));
    m->setWordWrap(true);
    m->setAlignment(Qt::AlignCenter);
    QPalette soft = m->palette();
    soft.setColor(QPalette::WindowText, pal.soft);
    m->setPalette(soft);
    auto* b = new QPushButton(action, this);
    connect(b, &QPushButton::clicked, this, &EmptyStatePage::actionClicked);
    v->addWidget(t);
    v->addWidget(m);
    v->addWidget(b, 0, Qt::AlignCenter);
    v->addStretch(1);
}

EmptyStatePage* EmptyStatePage::noVault(ColorScheme scheme, QWidget* parent)
{
    auto* page = new EmptyStatePage(scheme, LibraryCopy::text("library.empty.no_vault_title", "No vault connected yet"),
        LibraryCopy::text("library.empty.no_vault_message",
            "Point Tollvane at a folder in Settings, and every note you dictate shows up here."),
        LibraryCopy::text("library.empty.no_vault_action", "Open Settings"), parent);
    page->setObjectName(QStringLiteral("noVault"));
    return page;
}

EmptyStatePage* EmptyStatePage::vaultGone(ColorScheme scheme, QWidget* parent)
{
    auto* page = new EmptyStatePage(scheme,
        LibraryCopy::text("library.empty.vault_gone_title", "Your vault folder isn't there"), vaultGoneMessage({}),
        LibraryCopy::text("library.empty.vault_gone_action", "Open Settings"), parent);
    page->setObjectName(QStringLiteral("vaultGone"));
    return page;
}

QString EmptyStatePage::vaultGoneMessage(const QString& root)
{
    return L10n::format(LibraryCopy::text("library.empty.vault_gone_message",
                            "Your notes were in %@, and that folder can't be found. If it was moved or renamed, or "
                            "its drive isn't connected, put it back and Tollvane opens it again. Or choose another "
                            "folder in Settings."),
        {root});
}

void EmptyStatePage::setMessage(const QString& message)
{
    m_message->setText(message);
}

EmptyStatePage* EmptyStatePage::emptyVault(ColorScheme scheme, QWidget* parent)
{
    auto* page = new EmptyStatePage(scheme, LibraryCopy::text("library.empty.no_notes_title", "Talk it out"),
        LibraryCopy::text("library.empty.no_notes_message",
            "Hold Right Alt and start talking. Your first note will land right here."),
        LibraryCopy::text("library.empty.no_notes_action", "Start dictation"), parent);
    page->setObjectName(QStringLiteral("emptyVault"));
    return page;
}

} // namespace tollvane
