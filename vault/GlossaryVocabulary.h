#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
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
    // The same, the documents made by `make` only once a glossary asks for them (on the asker's thread): a publish
    // of a large vault after every rescan then costs the publisher nothing. Returns the maker it displaced, for the
    // caller to drop where freeing what it holds costs no one.
    using Maker = std::function<QList<Document>()>;
    [[nodiscard]] static Maker publishLazily(const QString& rootPath, Maker make);
    // The held documents when they belong to this vault root; nothing otherwise.
    static std::optional<QList<Document>> documents(const QString& vaultRootPath);
    // Forgets the held documents (used while the encrypted vault is locked).
    static void clear();

    static Terms derive(const QList<Document>& docs, const QString& rootPath);

    // The path made absolute and standardized, without trailing slashes.
    static QString normalized(const QString& path);
};

} // namespace tollvane
