#pragma once
#include <QString>
#include <functional>
#include <optional>

namespace tollvane {

// The store of Whisper models kept outside the application, in "Marrowbeck/models" of the application-support
// folder. On Linux the store holds the ggml files of our runner ("ggml-<id>.bin", written there by the model
// download). A model kept as a pair of folders (the model folder with its key file "config.json", the
// tokenizer folder with "tokenizer.json") is fingerprinted, compared and copied in atomically by the functions
// below. All static and synchronous, with no shared state; they block on the file system.
struct StableModelStore {
    struct FolderFingerprint {
        qint64 totalBytes = 0;
        int fileCount = 0;
        QString keyFileHash; // lowercase hex SHA-256 of the key file; empty when it cannot be read
        friend bool operator==(const FolderFingerprint&, const FolderFingerprint&) = default;
    };
    struct Fingerprint {
        FolderFingerprint model;
        FolderFingerprint tokenizer;
        friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
    };
    struct ResolvedLocation {
        QString modelFolder;
        QString tokenizerFolder;
        bool usedStableCopy = false;
        friend bool operator==(const ResolvedLocation&, const ResolvedLocation&) = default;
    };
    enum class Action { useStable, copyToStable, useBundled };
    struct CopyResult {
        bool copied = false;
        QString reason; // when not copied
    };

    // <application support>/models
    static QString defaultRoot();
    // <root>/ggml-<modelId>.bin
    static QString whisperFile(const QString& root, const QString& modelId);
    // The model's file when it is in the store; nothing for a name that could reach outside it.
    static std::optional<QString> installedWhisperFile(const QString& root, const QString& modelId);

    // Hidden files are skipped; nothing for an unreadable folder or one without regular files.
    static std::optional<FolderFingerprint> fingerprintFolder(const QString& folder, const QString& keyFile);
    static Action decide(const std::optional<Fingerprint>& bundled, const std::optional<Fingerprint>& stable);
    // Copies both folders into a staging folder beside the target, verifies the copy by fingerprint and only
    // then replaces <stableRoot>/<modelName>. `beforeVerify` runs between the copy and its verification (tests).
    static CopyResult copyAtomically(const QString& modelName, const QString& sourceModelFolder,
        const QString& sourceTokenizerFolder, const QString& stableRoot,
        const std::function<void()>& beforeVerify = {});
};

} // namespace tollvane
