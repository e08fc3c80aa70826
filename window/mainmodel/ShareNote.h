#pragma once
#include "reader/MarkdownToHTML.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <variant>

namespace tollvane {

// Sharing a note as Markdown, PDF or a web page: what is handed on, or why nothing is.
struct ShareNote {
    enum class Format { markdown, pdf, webPage };
    enum class Reason { vaultLocked, noteMissing, emptyNote, emptyArtifact };
    struct Artifact {
        QString filename;
        QByteArray data; // pdf: the Markdown the view renders
        QString title;
        bool isEmptyBody = false;
        bool operator==(const Artifact&) const = default;
    };
    using Outcome = std::variant<Artifact, Reason>;

    // `text` is the whole note file (none: unreadable, absent, locked or not UTF-8); `locked` is read after it.
    // `images` gives the web page its pictures (ShareImageEmbeds); without it each is named in text.
    static Outcome prepare(const std::optional<QString>& text, bool locked, const QString& title, Format format,
        const MarkdownToHTML::ImageSource& images = {});
    static QString blockedTitle();
    static QString blockedMessage(Reason reason);
    static QString blockedButton();
    static QString menuLabel(Format format);
};

// A private folder (owner-only) holding one shared file; it is removed with this object, so no plaintext copy of
// a note outlives the share.
class ShareStaging {
public:
    ShareStaging();
    ~ShareStaging();
    bool isValid() const { return m_dir && m_dir->isValid(); }
    QString path() const { return m_dir ? m_dir->path() : QString(); }
    // The written file's path, or none.
    std::optional<QString> write(const QString& filename, const QByteArray& data);

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

} // namespace tollvane
