#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// The vault's documents as the glossary builder needs them, kept between vault reloads so that a
// dictation need not rescan, and the vocabulary derived from them. Shared between the main thread
// (the vault browser model publishes) and whatever task builds a glossary; guarded by one mutex.
struct GlossaryVocabulary {
    // What the vocabulary reads of one scanned note.
    struct Document {
        QString folder; // vault-relative, "/"-separated, empty at the root
        QStringList people;
        QStringList tags;
        QString filenameStem;
    };

    struct Terms {
        QStringList people;
        QStringList projects;
        QStringList tags;
        friend bool operator==(const Terms&, const Terms&) = default;
    };

    // Holds the documents of the vault loaded last, replacing what was there.
    static void publish(const QString& rootPath, const QList<Document>& docs);
    // The held documents when they belong to this vault root; nothing otherwise.
    static std::optional<QList<Document>> documents(const QString& vaultRootPath);
    // Forgets the held documents (used while the encrypted vault is locked).
    static void clear();

    static Terms derive(const QList<Document>& docs, const QString& rootPath);

    // The path made absolute and standardized, without trailing slashes.
    static QString normalized(const QString& path);
};

} // namespace tollvane
