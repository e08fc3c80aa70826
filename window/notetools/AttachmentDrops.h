#pragma once
#include "window/sidebar/AttachmentDrops.h"
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace tollvane {

// A request to the note editor to insert attachment embeds at a drop offset. Each request carries a token one
// higher than the one before, so dropping the same files at the same place again is still a new request.
struct EmbedDropRequest {
    QStringList names;
    qsizetype offset = 0;
    int token = 0;
    bool operator==(const EmbedDropRequest&) const = default;
    static EmbedDropRequest none() { return {}; }
    EmbedDropRequest next(const QStringList& names, qsizetype offset) const { return {names, offset, token + 1}; }
};

// Which dropped items the page takes: local regular files (links resolved) up to a size cap; folders, devices,
// sockets and remote URLs never. Read in pieces so a file that grows past the cap while it is read is dropped too.
struct DroppedFileGate {
    static constexpr qint64 attachmentCapBytes = AttachmentDrops::maxBytes;
    static constexpr qint64 markdownCapBytes = 16ll * 1024 * 1024;
    enum class Refusal { notLocal, notAFile, tooLarge, unreadable };
    static std::optional<Refusal> check(const QUrl& url, qint64 cap);
    // The file's bytes, or none when refused (any thread).
    static std::optional<QByteArray> read(const QUrl& url, qint64 cap);
};

// The drop handlers of the note page. Each answers at once; the reading and writing run on a worker, and the
// results come back on the main thread through the host's hooks (dropped when the handler is gone).
class NoteDropHandler : public QObject {
    Q_OBJECT
public:
    struct Host {
        std::function<std::optional<QString>()> vaultRoot; // default: the stored vault folder
        // True while the live draft holds this note's text in the editor.
        std::function<bool(const QString& notePath)> draftHoldsNote;
        // The draft gets the same embeds as the file; `diskBody` is the file's body after the append, which the host
        // takes as the body last seen on disk so that the next save is not mistaken for an outside change.
        std::function<void(const QStringList& names, const std::optional<QString>& diskBody)> appendToDraft;
        std::function<void(const EmbedDropRequest& request)> requestEditorEmbed;
        std::function<void()> reload;
        // Composer drops: whether the composer still shows this session, and where the names go.
        std::function<bool(const QUuid& session)> composerShows;
        std::function<void(const QStringList& names, qsizetype offset)> insertIntoComposer;
        // Import of an opened outside file: ask, then open the copy (tabs, selection, reader, reload).
        std::function<bool(const QString& fileName)> confirmImport;
        std::function<void(const QString& noteID)> openImported;
        // The copy of one Markdown file into the vault (any thread): its path, or none.
        std::function<std::optional<QString>(const QString& source, const QString& root)> importFile;
    };
    explicit NoteDropHandler(Host host, QObject* parent = nullptr);
    ~NoteDropHandler() override;

    bool handleReaderAttachmentDrop(const QList<QUrl>& urls, const QString& notePath);
    bool handleEditorAttachmentDrop(const QList<QUrl>& urls, const QString& notePath, qsizetype at);
    bool handleNewNoteAttachmentDrop(const QList<QUrl>& urls, const QUuid& session, qsizetype at);
    void confirmAndImport(const QUrl& url);

    bool importInFlight() const { return m_importInFlight; }
    const EmbedDropRequest& lastEmbedRequest() const { return m_embed; }
    // Waits for the worker and delivers its results (tests, termination).
    void waitForIdle();

    // Off the main thread: each accepted file read and written to "attachments", in drop order.
    static QStringList writeAttachments(const QList<QUrl>& urls, const QString& root);
    static std::optional<QString> importIntoInbox(const QString& source, const QString& root);

private:
    std::optional<QString> root() const;
    void runThenOnMain(std::function<std::function<void()>()> work);

    Host m_host;
    EmbedDropRequest m_embed;
    bool m_importInFlight = false;
    QThreadPool m_pool;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace tollvane
