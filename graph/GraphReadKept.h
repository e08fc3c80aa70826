#pragma once
#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

namespace tollvane {

// What a whole build of the graph read from the notes so far, kept beside them (".tollvane/graph-read") while the
// graph's file is behind the notes: at a million notes reading every note takes longer than a short launch lasts,
// and each quit threw away what its launch had read, so a row of short launches never wrote the graph. A build over
// the same notes (the same signature) takes what is kept and reads on from the first note it lacks. The file is
// written in pieces, each checked on reading, so a cut or a crash costs at most the piece under way; whole, it is
// renamed into place. Notes are counted by their place in the build's path order; a target is a note's place or,
// with entityBit, an entity's number in the order the notes first named them. The file holds the names of the tags,
// people, projects and folders the notes name, as graph.json does: plain vaults only. Any thread.
class GraphReadKept {
public:
    struct Entity {
        quint8 kind = 0;
        quint32 firstNote = 0; // the note that named it first, whose name for it the node shows
        QString id;
        QString name;
    };
    struct Edge {
        quint32 source = 0;
        quint8 relation = 0;
        quint32 target = 0;
    };
    static constexpr quint32 entityBit = 0x80000000u;
    // The entity kinds and the relations an edge can have, by the numbers the file gives them.
    static constexpr quint8 kindCount = 4;
    static constexpr quint8 relationCount = 5;

    struct Kept {
        quint32 notes = 0; // the notes read, from the first
        bool whole = false;
        qint64 bytes = 0; // of the part that holds them
        std::vector<Entity> entities;
        std::vector<Edge> edges;
    };
    // What is kept for `noteCount` notes of `signature`; nothing for other notes. `cancelled`, asked at each piece,
    // ends it early with what was read by then.
    static Kept read(const QString& vaultRoot, const QByteArray& signature, quint32 noteCount,
        const std::function<bool()>& cancelled = {});

    // Hears what each note gave, in note order; the file takes a piece about every pieceBytes.
    class Writer {
    public:
        void entity(const Entity& entity);
        void edge(const Edge& edge);
        // Every note before `upTo` is read. False once a write failed.
        bool notesRead(quint32 upTo);
        // A note gave what the file cannot hold: nothing is kept.
        void abandon() { m_failed = true; }

    private:
        friend class GraphReadKept;
        explicit Writer(std::function<bool(QByteArrayView)> sink, quint32 from);
        bool flush();
        std::function<bool(QByteArrayView)> m_sink;
        quint32 m_from;
        quint32 m_to;
        quint32 m_entityCount = 0;
        quint32 m_edgeCount = 0;
        QByteArray m_entities;
        QByteArray m_edges;
        bool m_failed = false;
    };
    static constexpr qsizetype pieceBytes = qsizetype(4) << 20;
    // Runs `readNotes` with a writer going on from `kept`; `readNotes` answers whether it read every note, and the
    // file is whole then. False when it was cut or a write failed.
    static bool write(const QString& vaultRoot, const QByteArray& signature, quint32 noteCount, const Kept& kept,
        const std::function<bool(Writer&)>& readNotes);

    static QString path(const QString& vaultRoot);
    // The file and its part go: the graph's file holds what they were for.
    static void drop(const QString& vaultRoot);
};

} // namespace tollvane
