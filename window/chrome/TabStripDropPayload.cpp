#include "window/chrome/TabStripDropPayload.h"

#include <QRegularExpression>

namespace tollvane {

TabStripDropPayload TabStripDropPayload::parse(const QString& text)
{
    static const QString tabPrefix = QStringLiteral("tab-index:");
    static const QString notePrefix = QStringLiteral("note-id:");
    if (text.startsWith(tabPrefix)) {
        const QString rest = text.mid(tabPrefix.size());
        // A sign, then digits, nothing else; toLongLong alone would take spaces.
        static const QRegularExpression integer(QStringLiteral("\\A[+-]?[0-9]+\\z"));
        bool ok = false;
        const qint64 value = integer.match(rest).hasMatch() ? rest.toLongLong(&ok) : 0;
        if (!ok)
            return {};
        return {Kind::tabIndex, value, {}};
    }
    if (text.startsWith(notePrefix))
        return {Kind::noteID, 0, text.mid(notePrefix.size())};
    return {};
}

QString TabStripDropPayload::tabIndexText(int index)
{
    return QStringLiteral("tab-index:") + QString::number(index);
}

QString TabStripDropPayload::noteIDText(const QString& id)
{
    return QStringLiteral("note-id:") + id;
}

TabStripDrop TabStripDrop::decide(
    const TabStripDropPayload& payload, int targetIndex, int tabCount, const QSet<QString>& knownNoteIDs)
{
    switch (payload.kind) {
    case TabStripDropPayload::Kind::tabIndex:
        if (payload.tabIndex < 0 || payload.tabIndex >= tabCount || targetIndex < 0 || targetIndex >= tabCount)
            return {};
        return {Kind::moveTab, int(payload.tabIndex), targetIndex, {}};
    case TabStripDropPayload::Kind::noteID:
        if (payload.noteID.isEmpty() || !knownNoteIDs.contains(payload.noteID))
            return {};
        return {Kind::openNote, -1, std::clamp(targetIndex, 0, std::max(0, tabCount)), payload.noteID};
    case TabStripDropPayload::Kind::unrecognized:
        break;
    }
    return {};
}

} // namespace tollvane
