#pragma once
#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace tollvane {

// The store of the built-in local model, laid out like Ollama's (manifests/ and content-addressed blobs/),
// the seeding of a copy shipped with the application, and the resolution of the model's GGUF file.
struct BundledLocalModel {
    enum class PayloadFileKind { blob, manifest };
    struct PayloadFile {
        QString relativePath;
        PayloadFileKind kind = PayloadFileKind::blob;
        friend bool operator==(const PayloadFile&, const PayloadFile&) = default;
    };
    struct SeedCopyOperation {
        QString relativePath;
        PayloadFileKind kind = PayloadFileKind::blob;
        friend bool operator==(const SeedCopyOperation&, const SeedCopyOperation&) = default;
    };
    struct SeedPlan {
        static QList<SeedCopyOperation> plan(const QList<PayloadFile>& bundledFiles, const QSet<QString>& existingStoreFiles);
    };

    // The Ollama public registry's host, kept as a folder by Ollama's layout.
    static constexpr const char* registryHost = "registry.ollama.ai";
    static QString builtinManifestRelativePath();
    static QString defaultStoreRoot();

    // Files copied; 0 without a payload under resourcesDir + "/Models/ollama".
    static int seedIfNeeded(const QString& resourcesDir);
    static int seed(const QString& payloadRoot, const QString& storeRoot);
    static bool isPresent(const QString& payloadRoot);
    static QList<PayloadFile> files(const QString& root);

    // The built-in model's GGUF file when its manifest and model blob are in the store.
    static std::optional<QString> resolveBuiltinModel(const QString& storeRoot);
    // The built-in model is whole: its manifest is in the store and every file the manifest lists is there at the
    // size it gives. A manifest alone (a download cut short, a blob removed) is not installed.
    static bool isInstalled(const QString& storeRoot);
};

struct LlamaCppModelResolution {
    static std::optional<QString> modelLayerDigest(const QByteArray& manifestData);
};

struct BuiltinMigration {
    static constexpr const char* defaultOllamaBaseURL = "http://localhost:11434";
    static bool isCustomBaseURL(const QString& baseURL);
};

// The lower-case hexadecimal SHA-256 of a file, read in pieces; none when it cannot be read.
std::optional<QString> fileSha256Hex(const QString& path);
// "sha256:<hex>" or a blob name "sha256-<hex>" to its hex digits (none when the form is not that).
std::optional<QString> digestHex(const QString& digestOrBlobName);

} // namespace tollvane
