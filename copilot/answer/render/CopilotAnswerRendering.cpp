#include "copilot/answer/render/CopilotAnswerRendering.h"

#include "copilot/answer/render/AgentAnswerLink.h"
#include "copilot/answer/render/AgentAnswerMarkdown.h"

#include <QFontDatabase>
#include <QHash>
#include <QRegularExpression>

namespace tollvane {

namespace {

using Kind = CopilotAnswerRendering::Line::Kind;

QFont::Weight headingWeight(int level)
{
    switch (level) {
    case 1:
        return QFont::Bold;
    case 2:
        return QFont::DemiBold;
    default:
        return QFont::Medium;
    }
}

QFont systemFont(double points, QFont::Weight weight, bool italic = false)
{
    QFont font;
    font.setPointSizeF(points);
    font.setWeight(weight);
    font.setItalic(italic);
    return font;
}

// The few run formats one answer uses (font and text colour), each made once and shared: a long answer has
// thousands of runs, and setting a font on a format is most of a run's cost.
struct Formats {
    QColor ink;
    QHash<quint32, QTextCharFormat> made;
    QTextCharFormat get(double points, QFont::Weight weight, bool italic, bool mono)
    {
        const quint32 key = quint32(points) << 16 | quint32(weight) << 2 | (italic ? 2u : 0u) | (mono ? 1u : 0u);
        auto found = made.find(key);
        if (found == made.end()) {
            QTextCharFormat format;
            format.setFont(mono ? CopilotAnswerRendering::monospaced(points) : systemFont(points, weight, italic));
            format.setForeground(ink);
            found = made.insert(key, format);
        }
        return *found;
    }
};

} // namespace

QColor CopilotAnswerRendering::textColor(bool isDark)
{
    return isDark ? QColor(255, 253, 247) : QColor(20, 20, 20);
}

QColor CopilotAnswerRendering::linkColor(bool isDark)
{
    return isDark ? QColor(124, 196, 242) : QColor(31, 95, 168);
}

QFont CopilotAnswerRendering::monospaced(double points)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(points);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

CopilotAnswerRendering CopilotAnswerRendering::make(
    const QString& text, const CopilotNoteRouter& router, bool isDark, qint64* steps)
{
    CopilotAnswerRendering out;
    const QColor ink = textColor(isDark);
    const QColor link = linkColor(isDark);
    const auto prefix = QString::fromLatin1(scheme) + QStringLiteral("://");
    Formats formats{ink, {}};
    for (const AgentAnswerBlock& block : AgentAnswerMarkdown::parse(text, steps).blocks) {
        Line line;
        if (block.kind == AgentAnswerBlock::Kind::literal) {
            line.kind = Kind::literal;
            line.text = block.literal;
            out.lines.append(std::move(line));
            continue;
        }
        double points = 14;
        QFont::Weight base = QFont::Normal;
        switch (block.kind) {
        case AgentAnswerBlock::Kind::heading:
            line.kind = Kind::heading;
            line.level = block.level;
            points = 16;
            base = headingWeight(block.level);
            break;
        case AgentAnswerBlock::Kind::bullet:
            line.kind = Kind::bullet;
            break;
        case AgentAnswerBlock::Kind::ordered:
            line.kind = Kind::ordered;
            line.number = block.number;
            break;
        case AgentAnswerBlock::Kind::paragraph:
        case AgentAnswerBlock::Kind::literal:
            line.kind = Kind::paragraph;
            break;
        }
        for (const AgentAnswerSpan& span : block.spans) {
            QTextCharFormat format;
            const int emphasis = span.emphasis.rawValue;
            if (emphasis == AgentAnswerEmphasis::code) {
                format = formats.get(points, QFont::Normal, false, true);
            } else {
                QFont::Weight weight = base;
                if (emphasis == AgentAnswerEmphasis::bold)
                    weight = base == QFont::Normal || base == QFont::Medium ? QFont::DemiBold : QFont::Bold;
                format = formats.get(points, weight, emphasis == AgentAnswerEmphasis::italic, false);
            }
            if (span.destination) {
                const AgentAnswerLink::Resolution found = AgentAnswerLink::resolve(*span.destination, router.isKnownNote);
                if (found.note) {
                    const QString key = u'n' + QString::number(out.targets.size());
                    out.targets.insert(key, *found.note);
                    format.setAnchor(true);
                    format.setAnchorHref(prefix + key);
                    format.setForeground(link);
                    format.setFontUnderline(true);
                } else {
                    // The text stays, in italic, and the target is dropped.
                    format = formats.get(points, base, true, false);
                }
            }
            line.formats.append({int(line.text.size()), int(span.text.size()), format});
            line.text += span.text;
        }
        out.lines.append(std::move(line));
    }
    return out;
}

std::optional<QString> CopilotAnswerRendering::noteFor(const QString& url) const
{
    const QString prefix = QString::fromLatin1(scheme) + QStringLiteral("://");
    if (!url.startsWith(prefix))
        return std::nullopt;
    QString host = url.mid(prefix.size());
    const qsizetype end = host.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    if (end >= 0)
        host.truncate(end);
    const auto found = targets.constFind(host);
    if (host.isEmpty() || found == targets.constEnd())
        return std::nullopt;
    return *found;
}

bool CopilotAnswerRendering::open(const QString& url, const CopilotNoteRouter& router) const
{
    const std::optional<QString> note = noteFor(url);
    if (!note)
        return false;
    router.open(*note);
    return true;
}

} // namespace tollvane
