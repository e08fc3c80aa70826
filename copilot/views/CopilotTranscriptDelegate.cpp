#include "copilot/views/CopilotTranscriptDelegate.h"

#include "copilot/answer/render/AgentAnswerLink.h"
#include "copilot/answer/render/CopilotAnswerRendering.h"
#include "copilot/panel/CopilotCopy.h"
#include "copilot/panel/CopilotSession.h"
#include "copilot/views/CopilotTranscriptModel.h"
#include "design/Brand.h"
#include "design/Pal.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolTip>
#include <memory>

namespace tollvane {

namespace {

constexpr int sideInset = 14;
constexpr int lineGap = 7;
using Kind = CopilotSession::TurnKind;
using Part = CopilotTranscriptDelegate::Part;
using Action = Part::Action;

QFont transcriptFont(double points, QFont::Weight weight = QFont::Normal, bool italic = false)
{
    QFont font;
    font.setPointSizeF(points);
    font.setWeight(weight);
    font.setItalic(italic);
    return font;
}

QColor faded(QColor color, double opacity)
{
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

// Text wrapped to `width` with the transcript's line spacing, its runs styled by `formats`; a line feed breaks the
// line and keeps every run where it was. The characters are laid out as they are, never read as markup.
struct Rich {
    QString text;
    std::shared_ptr<QTextLayout> layout;
    QSizeF size;

    Rich(const QString& source, const QFont& font, qreal width, const QList<QTextLayout::FormatRange>& formats = {})
        : text(source)
    {
        QString laid = source;
        laid.replace(u'\n', QChar::LineSeparator);
        layout = std::make_shared<QTextLayout>(laid, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout->setTextOption(option);
        layout->setFormats(QList<QTextLayout::FormatRange>(formats));
        layout->beginLayout();
        qreal y = 0;
        qreal widest = 0;
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(std::max<qreal>(width, 20));
            if (line.lineNumber() > 0)
                y += lineGap * 0.5;
            line.setPosition(QPointF(0, y));
            y += line.height();
            widest = std::max(widest, line.naturalTextWidth());
        }
        layout->endLayout();
        size = source.isEmpty() ? QSizeF() : QSizeF(std::ceil(widest), std::ceil(y));
    }
    // The boxes of characters [start, start + length) on their lines, relative to the layout's origin.
    QList<QRectF> boxes(int start, int length) const
    {
        QList<QRectF> out;
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const int from = std::max(start, line.textStart());
            const int to = std::min(start + length, line.textStart() + line.textLength());
            if (from >= to)
                continue;
            const qreal x1 = line.cursorToX(from);
            const qreal x2 = line.cursorToX(to);
            out.append(QRectF(std::min(x1, x2), line.y(), std::abs(x2 - x1), line.height()));
        }
        return out;
    }
};

} // namespace

struct CopilotTranscriptDelegate::Geometry {
    struct Fill {
        QRectF rect;
        qreal radius = 8;
        QColor color;
    };
    struct Text {
        Rich rich;
        QPointF at;
        QColor color;
    };
    struct Label {
        QRectF rect;
        QString text;
        QFont font;
        QColor color;
        int flags = Qt::AlignCenter;
    };
    int gap = 0;
    Kind kind = Kind::user;
    QList<Fill> fills;
    QList<Text> texts;
    QList<Label> labels;
    QRectF spinner; // pending rows: spinner and status
    QString status;
    QList<Part> parts;
    int height = 0;
};

CopilotTranscriptDelegate::CopilotTranscriptDelegate(ColorScheme scheme, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_scheme(scheme)
{
}

CopilotTranscriptDelegate::Geometry CopilotTranscriptDelegate::geometry(const QRect& rect, const QModelIndex& index) const
{
    const Pal pal(m_scheme);
    const bool isDark = m_scheme == ColorScheme::dark;
    const QColor fill = faded(pal.keyline, 0.14);
    const auto* model = qobject_cast<const CopilotTranscriptModel*>(index.model());
    const CopilotSession::Turn* turn = model ? model->turn(index.row()) : nullptr;
    Geometry g;
    g.kind = Kind(index.data(CopilotTranscriptModel::kindRole).toInt());
    g.gap = index.data(CopilotTranscriptModel::gapRole).toInt();
    const bool first = index.row() == 0;
    const qreal top = rect.top() + g.gap + (first ? sideInset : 0);
    const qreal left = rect.left() + sideInset;
    const qreal width = rect.width() - 2 * sideInset;
    const QString text = index.data(CopilotTranscriptModel::textRole).toString();
    const bool pending = index.data(CopilotTranscriptModel::pendingRole).toBool();
    qreal y = top;

    const auto addText = [&](const Rich& rich, QPointF at, QColor color) {
        g.texts.append({rich, at, color});
        return rich.size;
    };
    // A pill of one line at (x, y): its label padded `padX` by `padY`, on a fill of radius 8.
    const auto pill = [&](qreal x, qreal atY, const QString& label, const QFont& font, QColor color, qreal padX,
                          qreal padY, qreal maxWidth = 1e9) {
        const QFontMetricsF metrics(font);
        const qreal textWidth = std::min(metrics.horizontalAdvance(label), std::max<qreal>(maxWidth - 2 * padX, 10));
        const QRectF box(x, atY, textWidth + 2 * padX, metrics.height() + 2 * padY);
        g.fills.append({box, 8, fill});
        g.labels.append({box.adjusted(padX, padY, -padX, -padY), metrics.elidedText(label, Qt::ElideRight, textWidth + 0.5),
            font, color, Qt::AlignLeft | Qt::AlignVCenter});
        return box;
    };
    // The question and plan rows' choices, in a line that wraps.
    const auto choices = [&](qreal x0, qreal right) {
        const QStringList options = index.data(CopilotTranscriptModel::optionsRole).toStringList();
        if (options.isEmpty())
            return;
        const bool live = index.data(CopilotTranscriptModel::choicesLiveRole).toBool();
        const QFont font = transcriptFont(12, QFont::Medium);
        const QString help = CopilotCopy::text("copilot.question.chip_help", QStringLiteral("Send this answer, or type your own"));
        qreal x = x0;
        y += 8;
        qreal rowHeight = 0;
        for (const QString& option : options) {
            const qreal w = QFontMetricsF(font).horizontalAdvance(option) + 20;
            if (x > x0 && x + w > right) {
                x = x0;
                y += rowHeight + 6;
            }
            const QRectF box = pill(x, y, option, font, live ? pal.ink : faded(pal.ink, 0.35), 10, 4, right - x0);
            g.parts.append({Action::choice, QStringLiteral("copilotChoice"), option, help,
                option, box, live, {}});
            x = box.right() + 6;
            rowHeight = box.height();
        }
        y += rowHeight;
    };
    // A small leading symbol of question, plan and receipt rows, drawn in brand yellow.
    const auto symbol = [&](qreal x, qreal atY, const QString& glyph) {
        const QFont font = transcriptFont(9, QFont::DemiBold);
        const QFontMetricsF metrics(font);
        g.labels.append({QRectF(x, atY, 12, metrics.height() + 4), glyph, font, Brand::yellow(), Qt::AlignCenter});
        return qreal(12);
    };

    switch (g.kind) {
    case Kind::user: {
        const Rich block(text, transcriptFont(14), width - 40 - 22);
        const QRectF bubble(left + width - block.size.width() - 22, y, block.size.width() + 22, block.size.height() + 14);
        g.fills.append({bubble, 11, fill});
        addText(block, bubble.topLeft() + QPointF(11, 7), pal.ink);
        y = bubble.bottom();
        break;
    }
    case Kind::assistant: {
        // An answer's lines, styled from its Markdown; links are live once the answer is complete.
        const auto layLines = [&](const CopilotAnswerRendering& rendering, bool withLinks) {
            const QColor ink = CopilotAnswerRendering::textColor(isDark);
            bool firstLine = true;
            for (const CopilotAnswerRendering::Line& line : rendering.lines) {
                if (!firstLine)
                    y += lineGap;
                firstLine = false;
                using L = CopilotAnswerRendering::Line::Kind;
                if (line.kind == L::literal) {
                    const Rich code(line.text, CopilotAnswerRendering::monospaced(12), width - 16);
                    const QRectF box(left, y, width, code.size.height() + 12);
                    g.fills.append({box, 8, fill});
                    y += addText(code, QPointF(left + 8, y + 6), ink).height() + 12;
                    continue;
                }
                qreal x = left;
                if (line.kind == L::bullet || line.kind == L::ordered) {
                    const QString marker
                        = line.kind == L::bullet ? QStringLiteral("•") : QString::number(line.number) + u'.';
                    const QFont font = transcriptFont(14);
                    const qreal markerWidth = QFontMetricsF(font).horizontalAdvance(marker);
                    g.labels.append({QRectF(x, y, markerWidth + 1, QFontMetricsF(font).height()), marker, font, ink,
                        Qt::AlignLeft | Qt::AlignTop});
                    x += markerWidth + 6;
                }
                const Rich rich(line.text, transcriptFont(14), left + width - x, line.formats);
                addText(rich, QPointF(x, y), ink);
                for (const QTextLayout::FormatRange& range : line.formats) {
                    if (!withLinks || !range.format.isAnchor())
                        continue;
                    for (const QRectF& box : rich.boxes(range.start, range.length))
                        g.parts.append({Action::link, QStringLiteral("copilotLink"), line.text.mid(range.start, range.length),
                            rendering.noteFor(range.format.anchorHref()).value_or(QString()), range.format.anchorHref(),
                            box.translated(x, y), true, {}});
                }
                y += rich.size.height();
            }
            return firstLine;
        };
        if (pending || !turn) {
            // What has streamed so far is drawn as the finished answer will be, not as raw Markdown.
            if (!text.isEmpty())
                layLines(CopilotAnswerRendering::make(text, m_router, isDark), false);
            // The status and its spinner stand in for the answer until it streams: under the growing words the
            // last step's line ("Reading …") would say what is no longer going on.
            if (pending && text.isEmpty() && !index.data(CopilotTranscriptModel::awaitingRole).toBool()) {
                g.status = index.data(CopilotTranscriptModel::statusRole).toString();
                g.spinner = QRectF(left, y, width, QFontMetricsF(transcriptFont(11)).height() + 2);
                y = g.spinner.bottom();
            }
            break;
        }
        // The finished answer: its lines, then the cited notes and Copy.
        const CopilotAnswerRendering rendering = CopilotAnswerRendering::make(turn->text, m_router, isDark);
        const bool firstLine = layLines(rendering, true);
        const auto chips = AgentAnswerCitations::chips(turn->agentTurnID(), model->shown().activities, m_router.uniqueNote);
        if (chips.isEmpty() && turn->text.isEmpty())
            break;
        y += firstLine ? 0 : lineGap;
        // Copy sits at the trailing end; the chips take what is left of the line, cut with an ellipsis.
        const QFont small = transcriptFont(11);
        const bool copied = m_copiedAnswer == turn->id;
        const QString copyLabel = copied ? CopilotCopy::text("copilot.answer.copied", QStringLiteral("Copied"))
                                         : CopilotCopy::text("copilot.answer.copy", QStringLiteral("Copy"));
        const QFontMetricsF metrics(small);
        const QRectF copy(left + width - metrics.horizontalAdvance(copyLabel) - 12, y, metrics.horizontalAdvance(copyLabel) + 12,
            metrics.height() + 6);
        g.labels.append({copy, copyLabel, small, faded(pal.ink, 0.6), Qt::AlignCenter});
        g.parts.append({Action::copy, QStringLiteral("copilotCopy"), copyLabel,
            CopilotCopy::text("copilot.answer.copy_help", QStringLiteral("Copy this answer as markdown")), turn->id, copy,
            true, {}});
        // An answer cut short of its end can be asked again, as a failed one can.
        qreal chipsEnd = copy.left();
        if (turn->retryPrompt) {
            const QString label = CopilotCopy::text("copilot.failure.retry", QStringLiteral("Retry"));
            const bool busy = index.data(CopilotTranscriptModel::anyPendingRole).toBool();
            const QRectF retry(copy.left() - metrics.horizontalAdvance(label) - 18, y,
                metrics.horizontalAdvance(label) + 12, metrics.height() + 6);
            g.labels.append({retry, label, small, faded(pal.ink, busy ? 0.35 : 0.6), Qt::AlignCenter});
            g.parts.append({Action::retry, QStringLiteral("copilotRetry"), label, label, turn->id, retry, !busy, {}});
            chipsEnd = retry.left();
        }
        qreal x = left;
        for (const AgentAnswerCitations::Chip& chip : chips) {
            const qreal room = chipsEnd - 6 - x;
            if (room < 40)
                break;
            const QRectF box = pill(x, y, chip.name, small, faded(pal.ink, 0.8), 8, 3, room);
            g.parts.append({Action::citation, QStringLiteral("copilotCitation"), chip.name,
                CopilotCopy::text("copilot.answer.citation_help", QStringLiteral("Open ") + chip.name), chip.relativePath,
                box, true, {}});
            x = box.right() + 6;
        }
        y += copy.height();
        break;
    }
    case Kind::failure: {
        y += addText(Rich(text, transcriptFont(12), width), QPointF(left, y), Brand::coral()).height();
        const QString label = CopilotCopy::text("copilot.failure.retry", QStringLiteral("Retry"));
        const bool busy = index.data(CopilotTranscriptModel::anyPendingRole).toBool();
        y += 6;
        const QRectF box = pill(left, y, label, transcriptFont(12, QFont::Medium), busy ? faded(pal.ink, 0.35) : pal.ink, 10, 4);
        g.parts.append({Action::retry, QStringLiteral("copilotRetry"), label, label,
            index.data(CopilotTranscriptModel::idRole).toString(), box, !busy, {}});
        y = box.bottom();
        break;
    }
    case Kind::question:
    case Kind::plan: {
        // A card: the symbol and the question or headline, the plan's steps, the choices.
        const qreal cardTop = y;
        const qreal inner = left + 11;
        const qreal innerWidth = width - 22;
        y += 8;
        const bool isPlan = g.kind == Kind::plan;
        const qreal mark = symbol(inner, y, isPlan ? QStringLiteral("☰") : QStringLiteral("?"));
        const QString headline = isPlan
            ? CopilotCopy::planHeadline(turn ? turn->planSteps.value_or(QList<AgentWritePlanStep>{}) : QList<AgentWritePlanStep>{})
            : (turn ? turn->text : text);
        y += addText(Rich(headline, transcriptFont(14), innerWidth - mark - 6), QPointF(inner + mark + 6, y), pal.ink).height();
        if (isPlan && turn) {
            const qsizetype done = model->shown().completedPlanSteps(turn->agentTurnID());
            const auto steps = turn->planSteps.value_or(QList<AgentWritePlanStep>{});
            for (qsizetype i = 0; i < steps.size(); ++i) {
                const bool isDone = i < done;
                y += 8;
                const QFont markFont = transcriptFont(9);
                g.labels.append({QRectF(inner, y, 12, QFontMetricsF(transcriptFont(12)).height()),
                    isDone ? QStringLiteral("●") : QStringLiteral("○"), markFont,
                    isDone ? Brand::yellow() : faded(pal.ink, 0.35), Qt::AlignCenter});
                const QString line = CopilotCopy::planStep(int(i) + 1, steps[i].action, steps[i].target);
                const Rich rich(line, transcriptFont(12), innerWidth - 17);
                addText(rich, QPointF(inner + 17, y), faded(pal.ink, isDone ? 0.5 : 0.85));
                g.parts.append({Action::none, QStringLiteral("copilotPlanStep"), line, {}, {},
                    QRectF(inner, y, innerWidth, rich.size.height()), true, isDone ? QStringLiteral("done") : QString()});
                y += rich.size.height();
            }
        }
        choices(inner, inner + innerWidth);
        y += 8;
        g.fills.prepend({QRectF(left, cardTop, width, y - cardTop), 11, fill});
        break;
    }
    case Kind::writeReceipt: {
        using A = AgentWriteManifest::UndoAvailability;
        const auto state = A(index.data(CopilotTranscriptModel::undoStateRole).toInt());
        const QString label = CopilotCopy::text("copilot.write.undo", QStringLiteral("Undo"));
        const QFont buttonFont = transcriptFont(12, QFont::Medium);
        const QFontMetricsF metrics(buttonFont);
        const QRectF undo(left + width - metrics.horizontalAdvance(label) - 20, y, metrics.horizontalAdvance(label) + 20,
            metrics.height() + 6);
        const qreal mark = symbol(left, y + 1, QStringLiteral("✎"));
        const Rich receipt(text, transcriptFont(12), undo.left() - 6 - (left + mark + 6));
        addText(receipt, QPointF(left + mark + 6, y + 3), faded(pal.ink, 0.75));
        pill(undo.left(), undo.top(), label, buttonFont, state == A::available ? pal.ink : faded(pal.ink, 0.35), 10, 3);
        g.parts.append({Action::undo, QStringLiteral("copilotUndo"), label, CopilotCopy::undoHelp(state),
            turn ? turn->undoID.value_or(QString()) : QString(), undo, state == A::available, {}});
        y += std::max(undo.height(), receipt.size.height() + 3);
        // Undone, the note is as it was before: the change is not shown as if it stood.
        if (turn && turn->editPreview && state != A::undone) {
            y += 6;
            const qreal blockTop = y;
            y += 6;
            const auto side = [&](const QString& title, const QString& body, const QColor& tint) {
                const QFont titleFont = transcriptFont(11, QFont::DemiBold);
                g.labels.append({QRectF(left + 9, y, width - 18, QFontMetricsF(titleFont).height()), title, titleFont, tint,
                    Qt::AlignLeft | Qt::AlignVCenter});
                y += QFontMetricsF(titleFont).height() + 1;
                y += addText(Rich(body, CopilotAnswerRendering::monospaced(11), width - 18), QPointF(left + 9, y),
                    faded(pal.ink, 0.7))
                         .height();
            };
            side(CopilotCopy::text("copilot.write.preview_before", QStringLiteral("Before")), turn->editPreview->before,
                Brand::coral());
            y += 3;
            side(CopilotCopy::text("copilot.write.preview_after", QStringLiteral("After")), turn->editPreview->after,
                Brand::yellow());
            y += 6;
            const QRectF block(left, blockTop, width, y - blockTop);
            g.fills.append({block, 11, fill});
            g.parts.append({Action::none, QStringLiteral("copilotPreview"), turn->editPreview->after,
                turn->editPreview->before, {}, block, true, {}});
        }
        break;
    }
    case Kind::trace: {
        const QString turnID = index.data(CopilotTranscriptModel::agentTurnRole).toString();
        const bool open = m_expandedTraces.contains(turnID);
        const QFont font = transcriptFont(11);
        const QFontMetricsF metrics(font);
        const QString chevron = open ? QStringLiteral("▾") : QStringLiteral("▸");
        const QRectF toggle(left, y, metrics.horizontalAdvance(text) + 16, metrics.height() + 2);
        const QColor tint = faded(pal.ink, 0.55);
        g.labels.append({QRectF(toggle.left(), toggle.top(), 12, toggle.height()), chevron, transcriptFont(9, QFont::DemiBold),
            tint, Qt::AlignCenter});
        g.labels.append({toggle.adjusted(16, 0, 0, 0), text, font, tint, Qt::AlignLeft | Qt::AlignVCenter});
        g.parts.append({Action::disclosure, QStringLiteral("copilotTraceToggle"), text,
            CopilotCopy::text("copilot.activity.trace_disclosure", QStringLiteral("Show what the agent did")), turnID,
            toggle, true, open ? QStringLiteral("open") : QString()});
        y = toggle.bottom();
        if (open && model) {
            for (const AgentTurnTrace::Row& row : AgentTurnTrace::rows(turnID, model->shown().activities)) {
                y += 4;
                const qreal x = left + 14;
                qreal lineHeight = 0;
                QString shown = row.label;
                if (row.style == AgentTurnTrace::RowStyle::thought) {
                    lineHeight = addText(Rich(row.label, transcriptFont(11, QFont::Normal, true), width - 14), QPointF(x, y),
                        faded(pal.ink, 0.45))
                                     .height();
                } else {
                    const Rich label(row.label, font, width - 14);
                    addText(label, QPointF(x, y), faded(pal.ink, 0.7));
                    lineHeight = label.size.height();
                    if (row.detail) {
                        shown += u' ' + *row.detail;
                        // The detail follows the label's last line when it fits there, else it wraps under it.
                        const QTextLine last = label.layout->lineAt(label.layout->lineCount() - 1);
                        const qreal after = last.naturalTextWidth() + 6;
                        const qreal room = width - 14 - after;
                        if (metrics.horizontalAdvance(*row.detail) <= room) {
                            addText(Rich(*row.detail, font, room), QPointF(x + after, y + last.y()), faded(pal.ink, 0.4));
                        } else {
                            const Rich detail(*row.detail, font, width - 14);
                            addText(detail, QPointF(x, y + lineHeight + 2), faded(pal.ink, 0.4));
                            lineHeight += detail.size.height() + 2;
                        }
                    }
                }
                g.parts.append({Action::none, QStringLiteral("copilotTraceLine"), shown, {}, {},
                    QRectF(x, y, width - 14, lineHeight), true, {}});
                y += lineHeight;
            }
        }
        break;
    }
    case Kind::contextEvent: {
        const bool attached = index.data(CopilotTranscriptModel::attachedRole).toBool();
        const Rich line((attached ? QStringLiteral("✓ ") : QString()) + text, transcriptFont(11), width);
        addText(line, QPointF(left + (width - line.size.width()) / 2, y), faded(pal.ink, 0.6));
        y += line.size.height();
        break;
    }
    }
    g.height = int(std::ceil(y)) - rect.top();
    if (index.row() == index.model()->rowCount() - 1)
        g.height += sideInset;
    return g;
}

std::shared_ptr<const CopilotTranscriptDelegate::Geometry> CopilotTranscriptDelegate::placed(
    const QRect& rect, const QModelIndex& index) const
{
    const QRect origin(0, 0, rect.width(), rect.height());
    const bool finishedAnswer = Kind(index.data(CopilotTranscriptModel::kindRole).toInt()) == Kind::assistant
        && !index.data(CopilotTranscriptModel::pendingRole).toBool();
    if (!finishedAnswer)
        return std::make_shared<const Geometry>(geometry(origin, index));
    const QString id = index.data(CopilotTranscriptModel::idRole).toString();
    const QString key = QString::number(rect.width()) + u'|' + index.data(CopilotTranscriptModel::revisionRole).toString()
        + (m_copiedAnswer == id ? QStringLiteral("|copied") : QString());
    const auto cached = m_answers.constFind(id);
    if (cached != m_answers.constEnd() && cached->first == key)
        return cached->second;
    auto made = std::make_shared<const Geometry>(geometry(origin, index));
    if (m_answers.size() > 64)
        m_answers.clear();
    m_answers.insert(id, {key, made});
    return made;
}

QList<CopilotTranscriptDelegate::Part> CopilotTranscriptDelegate::parts(const QRect& rect, const QModelIndex& index) const
{
    QList<Part> out = placed(rect, index)->parts;
    for (Part& part : out)
        part.rect.translate(rect.topLeft());
    return out;
}

QSize CopilotTranscriptDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int width = m_rowWidth ? m_rowWidth() : option.rect.width();
    // Laying out a long answer is the costly part of a row: a row is measured again only when what it shows, its
    // trace's disclosure or the width changed, so a streaming reply re-measures itself alone.
    const QString turnID = index.data(CopilotTranscriptModel::agentTurnRole).toString();
    const QString key = QString::number(width) + u'|' + index.data(CopilotTranscriptModel::revisionRole).toString()
        + (m_expandedTraces.contains(turnID) ? QStringLiteral("|open") : QString());
    const QString id = index.data(CopilotTranscriptModel::idRole).toString();
    const auto cached = m_heights.constFind(id);
    if (cached != m_heights.constEnd() && cached->first == key)
        return {width, cached->second};
    const int height = geometry(QRect(0, 0, width, 0), index).height;
    m_heights.insert(id, {key, height});
    return {width, height};
}

void CopilotTranscriptDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Pal pal(m_scheme);
    const std::shared_ptr<const Geometry> placedGeometry = placed(option.rect, index);
    const Geometry& g = *placedGeometry;
    painter->save();
    painter->translate(option.rect.topLeft());
    painter->setRenderHint(QPainter::Antialiasing);
    for (const Geometry::Fill& f : g.fills) {
        QPainterPath path;
        path.addRoundedRect(f.rect, f.radius, f.radius);
        painter->fillPath(path, f.color);
    }
    const QString row = index.data(CopilotTranscriptModel::idRole).toString();
    for (int i = 0; i < g.texts.size(); ++i) {
        const Geometry::Text& t = g.texts.at(i);
        painter->setPen(t.color);
        QList<QTextLayout::FormatRange> selected;
        if (const auto span = selectedSpan(row, i, int(t.rich.text.size()))) {
            QTextLayout::FormatRange range;
            range.start = span->first;
            range.length = span->second;
            range.format.setBackground(option.palette.brush(QPalette::Active, QPalette::Highlight));
            range.format.setForeground(option.palette.brush(QPalette::Active, QPalette::HighlightedText));
            selected << range;
        }
        t.rich.layout->draw(painter, t.at, selected);
    }
    for (const Geometry::Label& l : g.labels) {
        painter->setPen(l.color);
        painter->setFont(l.font);
        painter->drawText(l.rect, l.flags | Qt::TextSingleLine, l.text);
    }
    if (!g.spinner.isNull()) {
        // A small spinner: an arc that turns while the reply runs.
        const QRectF ring(g.spinner.left() + 1, g.spinner.center().y() - 6, 12, 12);
        painter->setPen(QPen(faded(pal.ink, 0.25), 2));
        painter->drawEllipse(ring);
        painter->setPen(QPen(faded(pal.ink, 0.7), 2));
        painter->drawArc(ring, -m_phase * 30 * 16, 90 * 16);
        if (!g.status.isEmpty()) {
            painter->setFont(transcriptFont(11));
            painter->setPen(faded(pal.ink, 0.6));
            const QRectF textRect = g.spinner.adjusted(20, 0, 0, 0);
            painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                QFontMetricsF(painter->font()).elidedText(g.status, Qt::ElideRight, textRect.width()));
        }
    }
    painter->restore();
}

std::optional<CopilotTranscriptDelegate::TextPoint> CopilotTranscriptDelegate::pointAt(
    const Geometry& g, QPointF local, bool nearest) const
{
    std::optional<TextPoint> best;
    qreal bestDistance = 0;
    for (int i = 0; i < g.texts.size(); ++i) {
        const Geometry::Text& t = g.texts.at(i);
        const QRectF box(t.at, t.rich.size);
        const qreal dy = local.y() < box.top() ? box.top() - local.y() : (local.y() > box.bottom() ? local.y() - box.bottom() : 0);
        const bool inside = dy == 0 && local.x() >= box.left() - 2 && local.x() <= box.right() + 2;
        if (!inside && !nearest)
            continue;
        if (best && dy >= bestDistance)
            continue;
        const QTextLayout& layout = *t.rich.layout;
        QTextLine line;
        for (int n = 0; n < layout.lineCount(); ++n) {
            line = layout.lineAt(n);
            if (local.y() - t.at.y() < line.y() + line.height())
                break;
        }
        if (!line.isValid())
            continue;
        best = TextPoint {i, line.xToCursor(local.x() - t.at.x())};
        bestDistance = dy;
    }
    return best;
}

std::optional<std::pair<int, int>> CopilotTranscriptDelegate::selectedSpan(const QString& row, int text, int length) const
{
    if (!m_selection || m_selection->row != row || m_selection->anchor == m_selection->end)
        return std::nullopt;
    const TextPoint from = std::min(m_selection->anchor, m_selection->end);
    const TextPoint to = std::max(m_selection->anchor, m_selection->end);
    if (text < from.text || text > to.text)
        return std::nullopt;
    const int start = text == from.text ? from.pos : 0;
    const int stop = text == to.text ? to.pos : length;
    if (stop <= start)
        return std::nullopt;
    return std::pair {start, stop - start};
}

bool CopilotTranscriptDelegate::beginSelection(const QRect& rect, const QModelIndex& index, QPointF at)
{
    const std::shared_ptr<const Geometry> g = placed(rect, index);
    for (const Part& part : g->parts)
        if (part.action != Action::none && part.rect.translated(rect.topLeft()).contains(at))
            return false; // a link, a chip, a button: a click, not a selection
    const std::optional<TextPoint> point = pointAt(*g, at - rect.topLeft(), true);
    if (!point) {
        m_selection.reset();
        return false;
    }
    m_selection = Selection {index.data(CopilotTranscriptModel::idRole).toString(), *point, *point};
    return true;
}

void CopilotTranscriptDelegate::extendSelection(const QRect& rect, const QModelIndex& index, QPointF at)
{
    if (!m_selection || m_selection->row != index.data(CopilotTranscriptModel::idRole).toString())
        return;
    if (const std::optional<TextPoint> point = pointAt(*placed(rect, index), at - rect.topLeft(), true))
        m_selection->end = *point;
}

bool CopilotTranscriptDelegate::moveSelectionEnd(const QModelIndex& index, Step step, int direction)
{
    if (!m_selection || m_selection->row != index.data(CopilotTranscriptModel::idRole).toString())
        return false;
    const std::shared_ptr<const Geometry> g = placed(QRect(0, 0, m_rowWidth ? m_rowWidth() : 400, 0), index);
    TextPoint& end = m_selection->end;
    if (end.text >= g->texts.size())
        return false;
    const Geometry::Text& block = g->texts.at(end.text);
    const QTextLayout& layout = *block.rich.layout;
    const int length = int(block.rich.text.size());
    switch (step) {
    case Step::character:
    case Step::word: {
        const QTextLayout::CursorMode mode = step == Step::word ? QTextLayout::SkipWords : QTextLayout::SkipCharacters;
        const int next
            = direction > 0 ? layout.nextCursorPosition(end.pos, mode) : layout.previousCursorPosition(end.pos, mode);
        if (next != end.pos)
            end.pos = next;
        else if (direction > 0 && end.text + 1 < g->texts.size())
            end = {end.text + 1, 0};
        else if (direction < 0 && end.text > 0)
            end = {end.text - 1, int(g->texts.at(end.text - 1).rich.text.size())};
        return true;
    }
    case Step::line: {
        const QTextLine line = layout.lineForTextPosition(std::min(end.pos, length));
        if (!line.isValid())
            return true;
        const qreal x = block.at.x() + line.cursorToX(std::min(end.pos, length));
        qreal y = 0;
        if (const QTextLine beside = layout.lineAt(line.lineNumber() + direction); beside.isValid()) {
            y = block.at.y() + beside.y() + beside.height() / 2;
        } else {
            const int other = end.text + direction;
            if (other < 0 || other >= g->texts.size()) {
                end.pos = direction > 0 ? length : 0; // past the last line: to its end, as a text view goes
                return true;
            }
            const Geometry::Text& next = g->texts.at(other);
            const QTextLine edge = next.rich.layout->lineAt(direction > 0 ? 0 : next.rich.layout->lineCount() - 1);
            y = next.at.y() + edge.y() + edge.height() / 2;
        }
        if (const std::optional<TextPoint> point = pointAt(*g, QPointF(x, y), true))
            end = *point;
        return true;
    }
    case Step::lineEdge: {
        const QTextLine line = layout.lineForTextPosition(std::min(end.pos, length));
        if (!line.isValid())
            return true;
        int edge = direction > 0 ? line.textStart() + line.textLength() : line.textStart();
        // A line ended by a break: its end stands before the break.
        if (direction > 0 && edge > line.textStart() && edge <= length && block.rich.text.at(edge - 1) == u'\n')
            --edge;
        end.pos = std::min(edge, length);
        return true;
    }
    case Step::row:
        end = direction > 0 ? TextPoint {int(g->texts.size()) - 1, int(g->texts.last().rich.text.size())} : TextPoint {0, 0};
        return true;
    }
    return true;
}

bool CopilotTranscriptDelegate::selectStart(const QModelIndex& index)
{
    const std::shared_ptr<const Geometry> g = placed(QRect(0, 0, m_rowWidth ? m_rowWidth() : 400, 0), index);
    if (g->texts.isEmpty())
        return false;
    m_selection = Selection {index.data(CopilotTranscriptModel::idRole).toString(), {0, 0}, {0, 0}};
    return true;
}

void CopilotTranscriptDelegate::selectAll(const QModelIndex& index)
{
    const QString row = index.data(CopilotTranscriptModel::idRole).toString();
    const std::shared_ptr<const Geometry> g = placed(QRect(0, 0, m_rowWidth ? m_rowWidth() : 400, 0), index);
    if (g->texts.isEmpty())
        return;
    m_selection = Selection {row, {0, 0}, {int(g->texts.size()) - 1, int(g->texts.last().rich.text.size())}};
}

QString CopilotTranscriptDelegate::selectedText(const QModelIndex& index) const
{
    if (!m_selection)
        return QString();
    const QString row = index.data(CopilotTranscriptModel::idRole).toString();
    const std::shared_ptr<const Geometry> g = placed(QRect(0, 0, m_rowWidth ? m_rowWidth() : 400, 0), index);
    QStringList pieces;
    for (int i = 0; i < g->texts.size(); ++i) {
        const QString& text = g->texts.at(i).rich.text;
        if (const auto span = selectedSpan(row, i, int(text.size())))
            pieces << text.mid(span->first, span->second);
    }
    return pieces.join(QLatin1Char('\n'));
}

bool CopilotTranscriptDelegate::act(const Part& part, const QModelIndex& index)
{
    if (!part.enabled)
        return true;
    switch (part.action) {
    case Action::none:
        return false;
    case Action::retry:
        emit retryRequested(part.value);
        break;
    case Action::choice:
        emit choiceChosen(part.value);
        break;
    case Action::link: {
        // Only a key of this answer's own rendering opens, and only its note; anything else does nothing.
        const auto* model = qobject_cast<const CopilotTranscriptModel*>(index.model());
        if (const CopilotSession::Turn* turn = model ? model->turn(index.row()) : nullptr)
            CopilotAnswerRendering::make(turn->text, m_router, m_scheme == ColorScheme::dark).open(part.value, m_router);
        break;
    }
    case Action::citation:
        m_router.open(part.value);
        break;
    case Action::copy:
        if (const auto* model = qobject_cast<const CopilotTranscriptModel*>(index.model()))
            if (const CopilotSession::Turn* turn = model->turn(index.row()))
                emit copyRequested(turn->id, turn->text);
        break;
    case Action::undo:
        emit undoRequested(part.value);
        break;
    case Action::disclosure:
        if (!m_expandedTraces.remove(part.value))
            m_expandedTraces.insert(part.value);
        emit sizeHintChanged(index);
        break;
    }
    return true;
}

bool CopilotTranscriptDelegate::editorEvent(
    QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease && event->type() != QEvent::MouseMove)
        return false;
    const QPointF at = static_cast<QMouseEvent*>(event)->position();
    const QList<Part> all = parts(option.rect, index);
    const Part* hit = nullptr;
    for (const Part& part : all)
        if (part.action != Action::none && part.rect.contains(at))
            hit = &part;
    if (event->type() == QEvent::MouseMove) {
        // The pointing hand over what a click reaches, as over a link.
        if (auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
            view->viewport()->setCursor(hit && hit->enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
        return false;
    }
    return hit ? act(*hit, index) : false;
}

bool CopilotTranscriptDelegate::helpEvent(
    QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    for (const Part& part : parts(option.rect, index))
        if (part.action != Action::none && part.rect.contains(event->pos()) && !part.help.isEmpty()) {
            QToolTip::showText(event->globalPos(), part.help, view);
            return true;
        }
    QToolTip::hideText();
    return true;
}

} // namespace tollvane
