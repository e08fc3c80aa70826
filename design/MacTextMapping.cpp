#include "design/MacTextMapping.h"

#include <QHash>
#include <QRegularExpression>

namespace tollvane {

namespace {

using K = MacTextMapping::Kind;

// The order of modifiers in a Linux shortcut text.
const QStringList& modifierOrder()
{
    static const QStringList order {QStringLiteral("Ctrl"), QStringLiteral("Alt"), QStringLiteral("Shift")};
    return order;
}

bool isCloser(QChar c)
{
    return QStringLiteral(")]}\"'\u201D\u2019\u00BB\u203A").contains(c);
}

// Single-character glyphs of one kind, looked up without building a string per character.
const MacTextMapping::Entry* glyph(QChar c, K kind)
{
    static const auto index = [] {
        QHash<char16_t, const MacTextMapping::Entry*> modifiers, keys;
        for (const auto& e : MacTextMapping::table()) {
            if (e.kind != K::phrase && e.mac.size() == 1)
                (e.kind == K::modifier ? modifiers : keys).insert(e.mac[0].unicode(), &e);
        }
        return std::pair {modifiers, keys};
    }();
    const auto& map = kind == K::modifier ? index.first : index.second;
    return map.value(c.unicode(), nullptr);
}

const MacTextMapping::Entry* find(const QString& mac, K kind)
{
    for (const auto& e : MacTextMapping::table()) {
        if (e.kind == kind && e.mac == mac)
            return &e;
    }
    return nullptr;
}

QString mapPhrases(const QString& text)
{
    static const QRegularExpression re = [] {
        QStringList alternatives;
        for (const auto& e : MacTextMapping::table()) {
            if (e.kind == K::phrase)
                alternatives << QRegularExpression::escape(e.mac);
        }
        return QRegularExpression(
            QStringLiteral("(?<!\\w)(?:") + alternatives.join(QLatin1Char('|')) + QStringLiteral(")(?!\\w)"),
            QRegularExpression::UseUnicodePropertiesOption);
    }();
    static const QRegularExpression sentenceStart(QStringLiteral("(?:^|[.!?]\\s+|\\n)$"));

    QString out;
    qsizetype last = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString before = text.left(m.capturedStart());
        out += QStringView(text).mid(last, m.capturedStart() - last);
        QString linuxText = find(m.captured(), K::phrase)->linuxText;
        if (!linuxText.isEmpty() && linuxText[0].isLower() && sentenceStart.match(before).hasMatch())
            linuxText[0] = linuxText[0].toUpper();
        out += linuxText;
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

QString mapGlyphs(const QString& text)
{
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size();) {
        if (!glyph(text[i], K::modifier)) {
            out += text[i++];
            continue;
        }
        QStringList names;
        while (i < text.size()) {
            const auto* e = glyph(text[i], K::modifier);
            if (!e)
                break;
            if (!names.contains(e->linuxText))
                names << e->linuxText;
            ++i;
        }
        std::sort(names.begin(), names.end(),
            [](const QString& a, const QString& b) { return modifierOrder().indexOf(a) < modifierOrder().indexOf(b); });
        out += names.join(QLatin1Char('+'));
        if (i >= text.size())
            break;
        const QChar next = text[i];
        if (const auto* key = glyph(next, K::key)) {
            out += QLatin1Char('+') + key->linuxText;
            ++i;
            continue;
        }
        // The next character is the shortcut's key when it is a letter or digit, or a lone punctuation mark
        // ("⌘,"); not when it starts a word ("⌥-Taste") or closes a bracket ("(⌥)").
        const bool lone = i + 1 >= text.size() || text[i + 1].isSpace() || isCloser(text[i + 1]);
        if (next.isLetterOrNumber() || (!next.isSpace() && !isCloser(next) && lone))
            out += QLatin1Char('+');
    }
    return out;
}

} // namespace

const QList<MacTextMapping::Entry>& MacTextMapping::table()
{
    static const QList<Entry> entries {
        {QStringLiteral("\u2318"), QStringLiteral("Ctrl"), K::modifier}, // ⌘ Command
        {QStringLiteral("\u2303"), QStringLiteral("Ctrl"), K::modifier}, // ⌃ Control
        {QStringLiteral("\u2325"), QStringLiteral("Alt"), K::modifier}, // ⌥ Option
        {QStringLiteral("\u21E7"), QStringLiteral("Shift"), K::modifier}, // ⇧ Shift
        {QStringLiteral("\u21A9"), QStringLiteral("Enter"), K::key}, // ↩ Return
        {QStringLiteral("\u21B5"), QStringLiteral("Enter"), K::key}, // ↵ Return
        // Longer phrases first: the first alternative that matches at a place wins.
        {QStringLiteral("Cmd+Option"), QStringLiteral("Ctrl+Alt"), K::phrase}, // the help note's shortcuts
        {QStringLiteral("Hold Right \u2325"), QStringLiteral("Hold Right Alt"), K::phrase},
        {QStringLiteral("Right Option (\u2325)"), QStringLiteral("Right Alt"), K::phrase},
        {QStringLiteral("Right Option"), QStringLiteral("Right Alt"), K::phrase},
        {QStringLiteral("The Finder"), QStringLiteral("The file manager"), K::phrase},
        {QStringLiteral("the Finder"), QStringLiteral("the file manager"), K::phrase},
        {QStringLiteral("Finder"), QStringLiteral("the file manager"), K::phrase},
        // The meeting note's system-audio heads-up: Linux asks no permission; the sound settings route the audio.
        {QStringLiteral("System Settings > Privacy & Security > Screen & System Audio Recording"),
            QStringLiteral("the sound settings (the meeting app's output device)"), K::phrase},
        // Home's calendar hint: on Linux no access is granted; the named calendar files and feeds did not read.
        {QStringLiteral("Allow Tollvane in System Settings, Privacy, Calendars."),
            QStringLiteral("None of the calendars named in Settings, Calendar, could be read."), K::phrase},
        {QStringLiteral("The System Settings"), QStringLiteral("The system settings"), K::phrase},
        {QStringLiteral("the System Settings"), QStringLiteral("the system settings"), K::phrase},
        {QStringLiteral("System Settings"), QStringLiteral("the system settings"), K::phrase},
        {QStringLiteral("System Preferences"), QStringLiteral("the system settings"), K::phrase},
        {QStringLiteral("the menu bar"), QStringLiteral("the tray menu"), K::phrase},
        // Capitalised too: a tag or a sentence can start with them, and the search is case-sensitive.
        {QStringLiteral("On another Mac"), QStringLiteral("On another computer"), K::phrase},
        {QStringLiteral("On this Mac"), QStringLiteral("On this computer"), K::phrase},
        {QStringLiteral("On your Mac"), QStringLiteral("On your computer"), K::phrase},
        {QStringLiteral("Your Mac"), QStringLiteral("Your computer"), K::phrase},
        {QStringLiteral("on another Mac"), QStringLiteral("on another computer"), K::phrase},
        {QStringLiteral("on this Mac"), QStringLiteral("on this computer"), K::phrase},
        {QStringLiteral("on your Mac"), QStringLiteral("on your computer"), K::phrase},
        {QStringLiteral("your Mac"), QStringLiteral("your computer"), K::phrase},
        // Any other "this Mac" ("from this Mac", "This Mac keeps…").
        {QStringLiteral("This Mac"), QStringLiteral("This computer"), K::phrase},
        {QStringLiteral("this Mac"), QStringLiteral("this computer"), K::phrase},
    };
    return entries;
}

QString MacTextMapping::apply(const QString& text, bool english)
{
    return mapGlyphs(english ? mapPhrases(text) : text);
}

QString MacTextMapping::keyName(const QString& glyph)
{
    for (const auto& e : table()) {
        if (e.kind != K::phrase && e.mac == glyph)
            return e.linuxText;
    }
    return glyph;
}

} // namespace tollvane
