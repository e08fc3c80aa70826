#include "tasks/views/ActionItemCreateNotices.h"

#include "design/L10n.h"
#include "tasks/ActionItemCreateModel.h"
#include "tasks/views/TaskCardPieces.h"
#include "tasks/views/TaskRowPieces.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>

namespace tollvane {

namespace {

QString noticeText(const char* key, const char* english)
{
    return L10n::string(QLatin1String("library.action_items.create.") + QLatin1String(key), QStringLiteral("Library"),
        QString::fromUtf8(english));
}

QLabel* noticeLabel(const QString& text, double size, QFont::Weight weight, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(ActionItemsPaint::font(size, weight));
    label->setStyleSheet(QStringLiteral("color: %1").arg(color.name(QColor::HexArgb)));
    return label;
}

TaskCardButton* noticeButton(
    const QString& title, const QColor& color, QWidget* parent, const char* name, QFont::Weight weight = QFont::Medium)
{
    const QFont font = ActionItemsPaint::font(12.5, weight);
    auto* button = new TaskCardButton(parent, [title, color, font](QPainter& p, const QRectF& r, bool hovered) {
        p.setFont(font);
        p.setPen(hovered ? color.lighter(130) : color);
        p.drawText(r, Qt::AlignCenter, title);
    });
    button->setObjectName(QLatin1String(name));
    button->setAccessibleName(title);
    button->setFixedSize(QFontMetrics(font).horizontalAdvance(title) + 8, 24);
    return button;
}

} // namespace

ActionItemCreateNotices::ActionItemCreateNotices(ActionItemCreateModel& model, ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_scheme(scheme)
    , m_rows(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("actionItemCreateNotices"));
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    connect(&m_model, &ActionItemCreateModel::changed, this, [this] {
        // After the change has finished: a row's own button may be what changed the model.
        QTimer::singleShot(0, this, &ActionItemCreateNotices::rebuild);
    });
    rebuild();
}

void ActionItemCreateNotices::rebuild()
{
    // Typing in the dialog changes the model too; the rows only follow what they show.
    QStringList shows {m_model.problemText().value_or(QString())};
    for (const ActionItemCreateModel::Kept& kept : m_model.kept())
        shows << QString::number(kept.id) + u' ' + kept.draft.title;
    for (const ActionItemCreateModel::Pending& pending : m_model.pending())
        shows << QString::number(pending.id);
    if (m_built && shows == m_shows)
        return;
    m_built = true;
    m_shows = shows;
    const QuietPal pal(m_scheme);
    QLayoutItem* item;
    while ((item = m_rows->takeAt(0))) {
        delete item->widget();
        delete item;
    }
    if (const std::optional<QString> problem = m_model.problemText()) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("actionItemCreateProblem"));
        row->setFixedHeight(36);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 0, 16, 0);
        line->setSpacing(12);
        auto* symbol = new TaskCardButton(row, [pal](QPainter& p, const QRectF& r, bool) {
            TaskCardPaint::symbol(p, r, QStringLiteral("dialog-error-symbolic"), QStringLiteral("!"), pal.coral, 12);
        });
        symbol->setFixedSize(14, 36);
        symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(symbol);
        line->addWidget(noticeLabel(*problem, 12.5, QFont::Normal, pal.coral, row));
        auto* open = noticeButton(
            noticeText("openDraft", "Open draft"), pal.ink, row, "actionItemCreateOpenDraft", QFont::DemiBold);
        connect(open, &QAbstractButton::clicked, this, [this] { m_model.openDraft(); });
        line->addWidget(open);
        line->addStretch(1);
        m_rows->addWidget(row);
    }
    if (!m_model.kept().isEmpty()) {
        auto* group = new QWidget(this);
        group->setAccessibleName(noticeText("notAddedList", "Items not added"));
        auto* rows = new QVBoxLayout(group);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        for (const ActionItemCreateModel::Kept& kept : m_model.kept()) {
            auto* row = new QWidget(group);
            row->setObjectName(QStringLiteral("actionItemCreateKept"));
            row->setFixedHeight(36);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(16, 0, 16, 0);
            line->setSpacing(10);
            const QString title = ActionItemDraft::cleanedTitle(kept.draft.title);
            line->addWidget(
                noticeLabel(QString(noticeText("notAddedRow", "Not added: %@")).replace(QLatin1String("%@"), title), 13,
                    QFont::Normal, pal.soft, row));
            line->addStretch(1);
            const int id = kept.id;
            auto* restore = noticeButton(noticeText("restore", "Restore"), pal.ink, row, "actionItemCreateRestore");
            connect(restore, &QAbstractButton::clicked, this, [this, id] { m_model.restore(id); });
            auto* dismiss = noticeButton(noticeText("dismiss", "Dismiss"), pal.faint, row, "actionItemCreateDismiss");
            connect(dismiss, &QAbstractButton::clicked, this, [this, id] { m_model.removeKept(id); });
            line->addWidget(restore);
            line->addWidget(dismiss);
            rows->addWidget(row);
        }
        m_rows->addWidget(group);
    }
    for (const ActionItemCreateModel::Pending& pending : m_model.pending()) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("actionItemCreatePending"));
        row->setFixedHeight(40);
        row->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->setFocusPolicy(Qt::NoFocus);
        row->setAccessibleName(pending.title);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 0, 16, 0);
        line->setSpacing(12);
        line->addSpacing(14);
        auto* circle = new TaskCardButton(row, [pal](QPainter& p, const QRectF& r, bool) {
            const QRectF box
                = QRectF(r.center().x() - 8, r.center().y() - 8, 16, 16).adjusted(0.75, 0.75, -0.75, -0.75);
            p.setPen(QPen(ActionItemsPaint::faded(pal.ink, 0.25), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(box);
        });
        circle->setFixedSize(16, 40);
        line->addWidget(circle);
        line->addWidget(noticeLabel(pending.title, 13, QFont::Normal, pal.ink, row));
        line->addStretch(1);
        auto* dim = new QGraphicsOpacityEffect(row);
        dim->setOpacity(0.6);
        row->setGraphicsEffect(dim);
        m_rows->addWidget(row);
    }
    setVisible(m_rows->count() > 0);
}

} // namespace tollvane
