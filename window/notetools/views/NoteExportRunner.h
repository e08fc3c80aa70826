#pragma once
#include "reader/NoteExport.h"
#include "vault/VaultDoc.h"
#include "window/mainmodel/ShareImageEmbeds.h"
#include "window/mainmodel/ShareNote.h"
#include "window/notetools/NoteToolActions.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tollvane {

// Export (every note) and share (meeting notes). Reading and writing run on a worker, the PDF is drawn on the main
// thread (the reader's layout lives there); the results
// come back on the main thread. Shared copies are staged in private (0700) folders that are removed when the
// runner goes (with the window), and at most a few are kept meanwhile.
class NoteExportRunner : public QObject {
    Q_OBJECT
public:
    enum class ExportOutcome { written, readFailed, writeFailed };
    enum class ShareOutcome { opened, blocked, stagingFailed, launchFailed };
    struct Hooks {
        // The save panel: the proposed name and start folder in, the chosen file out (none: cancelled).
        std::function<std::optional<QString>(
            const QString& proposedName, const std::optional<QString>& startFolder, NoteExport::Format format)>
            chooseExportFile;
        std::function<void(ShareNote::Reason)> shareBlocked; // the blocked notice
        std::function<bool(const QString& stagedFile)> launch; // default: xdg-open
        // The save panel and the blocked notice as modal dialogs over `window`.
        static Hooks dialogs(QWidget* window);
    };
    static constexpr int keptStagings = 4;

    explicit NoteExportRunner(Hooks hooks, QObject* parent = nullptr);
    ~NoteExportRunner() override;

    // The toolbar's Export item: a dirty draft of this note is written first (through the port's guarded save),
    // then the panel runs whatever that save's outcome; a refused save leaves the file as it is on disk.
    void exportNote(const VaultDoc& doc, NoteExport::Format format, const NoteDraftPort& port,
        const std::optional<QString>& selectedPath, std::function<void(std::optional<ExportOutcome>)> done = {});
    void presentExportPanel(
        const VaultDoc& doc, NoteExport::Format format, std::function<void(std::optional<ExportOutcome>)> done = {});
    void writeExport(const VaultDoc& doc, NoteExport::Format format, const QString& destination,
        std::function<void(ExportOutcome)> done = {});
    void shareNote(const VaultDoc& doc, ShareNote::Format format, std::function<void(ShareOutcome)> done = {});

    static QString proposedName(const QString& title, NoteExport::Format format);
    // Where a shared web page of the note takes its pictures from: the configured vault and the note's folder.
    static ShareImageEmbeds imagesOf(const QString& notePath);
    // The stored export folder when it still exists, else the Downloads folder, else none.
    static std::optional<QString> startFolder();
    QStringList stagingFolders() const;
    void waitForIdle();

private:
    Hooks m_hooks;
    QThreadPool m_pool;
    std::vector<std::unique_ptr<ShareStaging>> m_stagings;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace tollvane
