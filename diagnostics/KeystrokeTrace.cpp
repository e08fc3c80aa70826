#include "diagnostics/KeystrokeTrace.h"

#include "diagnostics/MarrowbeckLog.h"

#include <QStringList>
#include <algorithm>

namespace tollvane {

namespace {

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString openClosed(bool open)
{
    return open ? QStringLiteral("open") : QStringLiteral("closed");
}

} // namespace

bool KeystrokeTrace::isMarkerCharacter(QChar c)
{
    static const QString set = QStringLiteral("-*+0123456789.)>#[]xX");
    return set.contains(c);
}

QString KeystrokeTrace::line(const Fields& f)
{
    return QStringList {
        QStringLiteral("[keystroke-trace]"),
        f.selector,
        QStringLiteral("consumed-by=") + f.consumedBy,
        QStringLiteral("caret=") + QString::number(f.caret),
        QStringLiteral("lineKind=") + f.lineKind,
        QStringLiteral("marker=") + f.marker,
        QStringLiteral("lineLen=") + QString::number(f.lineLength),
        QStringLiteral("caretCol=") + QString::number(f.caretColumn),
        QStringLiteral("stateBlockSel=") + f.blockSelection,
        QStringLiteral("slashMenu=") + openClosed(f.slashMenuOpen),
        QStringLiteral("chrome=") + openClosed(f.chromeMenuOpen),
        QStringLiteral("marked=") + flag(f.hasMarkedText),
    }
        .join(QLatin1Char(' '));
}

QString KeystrokeTrace::kind(QStringView line)
{
    qsizetype start = 0;
    while (start < line.size() && (line[start] == QLatin1Char(' ') || line[start] == QLatin1Char('\t')))
        ++start;
    const QStringView rest = line.sliced(start);
    if (rest.isEmpty())
        return QStringLiteral("blank");
    if (rest.startsWith(QLatin1String("```")))
        return QStringLiteral("fence");
    const QChar first = rest.front();
    if (first == QLatin1Char('|'))
        return QStringLiteral("table");
    if (first == QLatin1Char('#'))
        return QStringLiteral("heading");
    if (first == QLatin1Char('>'))
        return QStringLiteral("quote");
    if (first == QLatin1Char('!'))
        return QStringLiteral("image");
    if (rest.startsWith(QLatin1String("- [")))
        return QStringLiteral("todo");
    if (first == QLatin1Char('-') || first == QLatin1Char('*') || first == QLatin1Char('+')) {
        const bool repeated
            = rest.size() >= 3 && std::all_of(rest.begin(), rest.end(), [&](QChar c) { return c == first; });
        return repeated ? QStringLiteral("divider") : QStringLiteral("list");
    }
    return QStringLiteral("text");
}

QString KeystrokeTrace::markerPrefix(QStringView line)
{
    QString prefix;
    for (const QChar c : line) {
        if (prefix.size() >= 8)
            break;
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t'))
            prefix += QLatin1Char('_');
        else if (isMarkerCharacter(c))
            prefix += c;
        else
            break;
    }
    return prefix.isEmpty() ? QStringLiteral("none") : prefix;
}

KeystrokeTrace::Fields KeystrokeTrace::Fields::make(const QString& selector, const QString& consumedBy,
    const QString& text, int caret, const QString& blockSelection, bool slashMenuOpen, bool chromeMenuOpen,
    bool hasMarkedText)
{
    const int clamped = std::clamp(caret, 0, int(text.size()));
    const qsizetype lineStart = clamped == 0 ? 0 : text.lastIndexOf(QLatin1Char('\n'), clamped - 1) + 1;
    qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), clamped);
    if (lineEnd < 0)
        lineEnd = text.size();
    const QStringView caretLine = QStringView(text).sliced(lineStart, lineEnd - lineStart);

    Fields f;
    f.selector = selector;
    f.consumedBy = consumedBy;
    f.caret = caret;
    f.lineKind = kind(caretLine);
    f.marker = markerPrefix(caretLine);
    f.lineLength = int(caretLine.size());
    f.caretColumn = int(clamped - lineStart);
    f.blockSelection = blockSelection;
    f.slashMenuOpen = slashMenuOpen;
    f.chromeMenuOpen = chromeMenuOpen;
    f.hasMarkedText = hasMarkedText;
    return f;
}

QString KeystrokeTrace::EmitGate::key(const Fields& f)
{
    return QStringList {f.selector, f.consumedBy, QString::number(f.caret), f.blockSelection, flag(f.slashMenuOpen),
        flag(f.chromeMenuOpen), flag(f.hasMarkedText)}
        .join(QLatin1Char('|'));
}

bool KeystrokeTrace::EmitGate::admit(const Fields& fields)
{
    const QString k = key(fields);
    if (lastEmitted == k)
        return false;
    lastEmitted = k;
    return true;
}

bool KeystrokeTrace::write(EmitGate& gate, const Fields& fields)
{
    if (!gate.admit(fields))
        return false;
    MarrowbeckLog::write(line(fields));
    return true;
}

} // namespace tollvane
