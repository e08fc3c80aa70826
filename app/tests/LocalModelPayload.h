// A reduced model of the built-in model's architecture laid out as the local model store keeps it: the model as a
// content-addressed blob and the built-in model's manifest naming it.
#pragma once
#include "packages/GGUFRuntime/tests/GgufTestModel.h"
#include "providers/BundledLocalModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace tollvane::approad {

// The model's SHA-256 in hexadecimal; empty when a file could not be written.
inline QString writeLocalModelPayload(const QString& root)
{
    const QString staged = QDir(root).filePath(QStringLiteral("staged.gguf"));
    QDir().mkpath(root);
    gguftest::makeQwen3({.layers = 1}, 7).writer.write(staged.toStdString());
    const std::optional<QString> hex = fileSha256Hex(staged);
    if (!hex)
        return {};
    const QString blob = QDir(root).filePath(QStringLiteral("blobs/sha256-") + *hex);
    QDir().mkpath(QFileInfo(blob).path());
    if (!QFile::rename(staged, blob))
        return {};
    const QString manifest = QDir(root).filePath(BundledLocalModel::builtinManifestRelativePath());
    QDir().mkpath(QFileInfo(manifest).path());
    QFile file(manifest);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(QByteArray(R"({"schemaVersion":2,"layers":[{"mediaType":"application/vnd.ollama.image.model","digest":"sha256:)")
        + hex->toLatin1() + QByteArray(R"(","size":)") + QByteArray::number(QFileInfo(blob).size()) + "}]}");
    return *hex;
}

} // namespace tollvane::approad
