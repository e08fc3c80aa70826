#include "window/main/views/ListSearchField.h"

#include "design/Pal.h"
#include "search/SearchFold.h"
#include "vault/browser/VaultBrowserModel.h"
#include "window/chrome/views/ChromeSymbols.h"
#include "window/mainmodel/WindowRouting.h"
#include "window/notechrome/LibraryCopy.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

namespace tollvane {

namespace {

constexpr int padding = 10;
constexpr int spacing = 7;
constexpr double glyphPoints = 12;
constexpr int spinFrameMs = 80;
constexpr int spinSteps = 12;

QString searchFieldCss(const QColor& c)
{
    return c.name(QColor::HexArgb);
}

// The magnifier, or while a search runs a turning arc in its place.
class SearchGlyph : public QWidget {
public:
    SearchGlyph(const QColor& color, const bool& busy, const int& step, QWidget* parent)
        : QWidget(parent)
        , m_color(color)
        , m_busy(busy)
        , m_step(step)
    {
        setFixedSize(int(glyphPoints), 24);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (!m_busy) {
            ChromeSymbols::paint(p, QStringLiteral("magnifyingglass"), rect(), m_color, glyphPoints);
            return;
        }
        p.setRenderHint(QPainter::Antialiasing);
        const double s = glyphPoints * 0.8;
        const QRectF ring(QPointF(rect().center()) - QPointF(s / 2, s / 2) + QPointF(0.5, 0.5), QSizeF(s, s));
        p.setPen(QPen(m_color, 1.5, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(ring, -m_step * (360 / spinSteps) * 16, 270 * 16);
    }

private:
    QColor m_color;
    const bool& m_busy;
    const int& m_step;
};

} // namespace

ListSearchField::ListSearchField(ColorScheme scheme, VaultBrowserModel& model, const WindowNav& nav, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_nav(nav)
{
    setObjectName(QStringLiteral("listSearchField"));
    setFixedHeight(24);
    setMaximumWidth(220);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    const Pal pal(scheme);
    m_keyline = QColor::fromRgbF(pal.keyline.redF(), pal.keyline.greenF(), pal.keyline.blueF(), 4.0 / 7.0);
    m_soft = pal.soft;
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(padding, 0, padding, 0);
    h->setSpacing(spacing);
    m_glyph = new SearchGlyph(m_soft, m_busy, m_spinStep, this);
    h->addWidget(m_glyph, 0, Qt::AlignVCenter);
    m_edit = new QLineEdit(this);
    m_edit->setPlaceholderText(LibraryCopy::text("library.sidebar.search_placeholder", "Search"));
    m_edit->setFrame(false);
    m_edit->setTextMargins(0, 0, 0, 0);
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; padding: 0; margin: 0 }")
                              .arg(searchFieldCss(pal.ink)));
    QFont f = m_edit->font();
    f.setPointSizeF(11.5);
    m_edit->setFont(f);
    h->addWidget(m_edit, 1, Qt::AlignVCenter);

    m_moment.setSingleShot(true);
    m_moment.setInterval(momentMs);
    connect(&m_moment, &QTimer::timeout, this, [this] { setBusy(answerOutstanding()); });
    m_spin.setInterval(spinFrameMs);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        m_spinStep = (m_spinStep + 1) % spinSteps;
        m_glyph->update();
    });

    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString& text) {
        const auto reaction = ListSearchReaction::onChange(m_nav.nav(), text);
        m_model.setSearch(text);
        if (reaction.showAllNotes)
            emit showAllNotesRequested();
        if (reaction.closeFind)
            emit closeFindRequested();
        followAnswer();
    });
    // Sent for a search typed anywhere and for an answer that came in off the main thread.
    connect(&m_model, &VaultBrowserModel::searchChanged, this, [this] {
        if (m_edit->text() != m_model.search())
            m_edit->setText(m_model.search());
        followAnswer();
    });
}

QSize ListSearchField::sizeHint() const
{
    return {220, 24};
}

QSize ListSearchField::minimumSizeHint() const
{
    // Room for the placeholder beside the magnifier: a crowded header keeps its sort and grouping controls whole.
    const int text = m_edit->fontMetrics().horizontalAdvance(m_edit->placeholderText() + QStringLiteral("…"));
    return {padding + int(glyphPoints) + spacing + text + padding, 24};
}

bool ListSearchField::answerOutstanding() const
{
    const QString typed = SearchActivation::normalized(m_model.search());
    return !typed.isEmpty() && SearchActivation::normalized(m_model.answeredSearch()) != typed;
}

void ListSearchField::followAnswer()
{
    if (!answerOutstanding()) {
        m_moment.stop();
        setBusy(false);
    } else if (!m_busy) {
        // Each key starts the moment again: quick answers while typing never show the spinner.
        m_moment.start();
    }
}

void ListSearchField::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy) {
        m_spinStep = 0;
        m_spin.start();
    } else {
        m_spin.stop();
    }
    m_edit->setAccessibleDescription(busy ? LibraryCopy::text("library.sidebar.searching", "Searching…") : QString());
    m_glyph->update();
}

void ListSearchField::paintEvent(QPaintEvent*)
{
    // A pill stroked inside its edge: a radius past half the height rounds the ends fully.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_keyline, 1));
    p.setBrush(Qt::NoBrush);
    const QRectF edge = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = std::min(20.0, edge.height() / 2);
    p.drawRoundedRect(edge, radius, radius);
}

} // namespace tollvane
