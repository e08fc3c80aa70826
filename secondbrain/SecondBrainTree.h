#pragma once
#include "packages/TollvaneVaultCrypto/VaultLockState.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace tollvane {

// The fixed vault-relative places of the Second Brain; note paths name the plain ".md" form.
struct SecondBrainPaths {
    static const QString root; // "second-brain"
    static const QString inbox; // "second-brain/inbox"
    static const QString wiki; // "second-brain/wiki"
    static const QString wikiPrefix; // "second-brain/wiki/"
    static const QString sourcesPrefix; // "second-brain/wiki/sources/"
    static const QString processedPrefix; // "second-brain/inbox/.processed/"
    static const QString schema;
    static const QString index;
    static const QString log;
};

// The folders and seed notes a set-up Second Brain has, and what of them a vault lacks. Pure.
struct SecondBrainScaffold {
    struct SeedFile {
        QString path;
        QString contents;
        bool operator==(const SeedFile&) const = default;
    };
    struct Plan {
        QStringList missingDirectories;
        QList<SeedFile> missingFiles;
        bool isEmpty() const { return missingDirectories.isEmpty() && missingFiles.isEmpty(); }
        bool operator==(const Plan&) const = default;
    };

    static const QStringList& directories();
    static const QList<SeedFile>& files();
    static Plan plan(const QSet<QString>& existingPaths);
};

// Creates what a plan lists under a vault root. Synchronous, caller's thread.
struct SecondBrainScaffolder {
    struct Result {
        enum class Case { created, failed, alreadyScaffolded, refusedLocked };
        Case kind = Case::alreadyScaffolded;
        int directories = 0;
        int files = 0;
        QString failure;
        bool operator==(const Result&) const = default;
    };

    // A folder counts when anything exists at its path; a seed note when either twin exists.
    static QSet<QString> existingPaths(const QString& vaultRoot);
    static Result execute(
        const SecondBrainScaffold::Plan& plan, const QString& vaultRoot, const vaultcrypto::VaultLockState& state);
};

// A capture's identity: "sb-" and the FNV-1a 64 hash of its path, a sealed capture named as its plain twin.
struct SecondBrainSourceID {
    static QString of(const QString& relativePath);
    // The same hash over any text's UTF-8 bytes, in lower-case hex without leading zeros.
    static QString fnv1aHex(const QString& text);
};

struct SecondBrainInbox {
    struct WorkItem {
        QString relativePath;
        QString sourceID;
        bool operator==(const WorkItem&) const = default;
    };
    static bool isCaptureName(const QString& name);
    // Captures in compile order: names sorted by code point after canonical normalisation, each once, those
    // already compiled left out.
    static QList<WorkItem> plan(const QStringList& inboxFilenames, const QSet<QString>& compiledSourceIDs);
};

} // namespace tollvane
