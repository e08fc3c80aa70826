#include "window/main/views/EmptyStatePage.h"

#include "design/L10n.h"
#include "design/QuietPal.h"
#include "window/notechrome/LibraryCopy.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cmath>

namespace tollvane {

namespace {

// The message under the heading: lines centred, at most the empty-state block's 360 points wide at any window
// width, words kept whole where they fit and a word longer than a line (a folder's path) broken anywhere. The
// toolkit's label keeps such a word on one line, wider than the page.
class MessageLine : public QLabel {
public:
    static constexpr int maxWidth = 360;

    MessageLine(const QString& text, QWidget* parent)
        : QLabel(text, parent)
    {
        setWordWrap(true);
        setAlignment(Qt::AlignCenter);
        setMaximumWidth(maxWidth);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const auto [lines, height] = laidOut(std::min(width, maxWidth));
        return int(std::ceil(height));
    }
    QSize sizeHint() const override
    {
        const int width = std::min(maxWidth, int(std::ceil(fontMetrics().horizontalAdvance(text()))) + 1);
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override { return {fontMetrics().averageCharWidth() * 8, fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QRect area = contentsRect();
        auto [layout, height] = laidOut(area.width());
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        layout->draw(&painter, QPointF(area.left(), area.top() + std::max(0.0, (area.height() - height) / 2)));
    }

private:
    std::pair<std::unique_ptr<QTextLayout>, qreal> laidOut(int width) const
    {
        auto layout = std::make_unique<QTextLayout>(text(), font());
        QTextOption option(Qt::AlignHCenter);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout->setTextOption(option);
        qreal y = 0;
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(std::max(1, width));
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout->endLayout();
        return {std::move(layout), y};
    }
};

} // namespace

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
    t->setWordWrap(true); // beside a side panel the page can be narrower than the heading
    auto* m = new MessageLine(message, this);
    m_message = m;
    m->setObjectName(QStringLiteral("emptyStateMessage"));
    QPalette soft = m->palette();
    soft.setColor(QPalette::WindowText, pal.soft);
    m->setPalette(soft);
    auto* b = new QPushButton(action, this);
    connect(b, &QPushButton::clicked, this, &EmptyStatePage::actionClicked);
    v->addWidget(t);
    v->addWidget(m, 0, Qt::AlignHCenter);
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
