#include "window/notechrome/NoteTabsMemory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tollvane {

QByteArray NoteTabsMemory::encode(const NoteTabs& tabs)
{
    QJsonArray notes;
    qint64 front = -1;
    for (qsizetype i = 0; i < tabs.tabs.size(); ++i) {
        const NoteTabs::Tab& tab = tabs.tabs[i];
        if (tab.kind != NoteTabs::Kind::note || !tab.noteID)
            continue;
        if (i == tabs.activeIndex)
            front = notes.size();
        notes.append(*tab.noteID);
    }
    return QJsonDocument(QJsonObject {{QStringLiteral("notes"), notes}, {QStringLiteral("front"), front}})
        .toJson(QJsonDocument::Compact);
}

NoteTabs NoteTabsMemory::decode(const QByteArray& text, const std::function<bool(const QString&)>& exists)
{
    NoteTabs out;
    const QJsonObject object = QJsonDocument::fromJson(text).object();
    const QJsonArray notes = object.value(QStringLiteral("notes")).toArray();
    const qint64 front = object.value(QStringLiteral("front")).toInteger(-1);
    std::optional<qint64> frontIndex;
    for (qsizetype i = 0; i < notes.size(); ++i) {
        const QString id = notes[i].toString();
        if (id.isEmpty() || !exists(id) || out.indexOfNote(id))
            continue;
        out.tabs.append(NoteTabs::Tab::make(NoteTabs::Kind::note, id));
        if (i == front)
            frontIndex = out.tabs.size() - 1;
    }
    out.activeIndex = frontIndex.value_or(0);
    return out;
}

} // namespace tollvane
