#include "window/notetools/ReaderToolbarModel.h"
#include "graph/WikilinkTarget.h"
#include "reader/ReaderDecisions.h"
#include "services/OpenFileRouting.h"
#include "vault/folders/NotebookPath.h"
#include "window/notechrome/LibraryCopy.h"

#include <QUrl>

namespace tollvane {

void ToolbarFeedbackState::flash(ReaderToolbarFeedback kind, std::function<void()> changed)
{
    m_current = kind;
    const quint64 token = ++m_token;
    if (changed)
        changed();
    if (!m_schedule)
        return;
    m_schedule(durationMs, [this, token, changed] {
        if (token != m_token)
            return;
        m_current.reset();
        if (changed)
            changed();
    });
}

void ToolbarFeedbackState::clear()
{
    m_current.reset();
    ++m_token;
}

namespace {

ReaderToolbarPlan::Item item(ReaderToolbarPlan::Control control, const QString& resting, bool done,
    const QString& tooltip, const QString& fallbackName)
{
    ReaderToolbarPlan::Item it;
    it.control = control;
    it.restingSymbol = resting;
    it.symbol = done ? QStringLiteral("checkmark") : resting;
    it.tooltip = tooltip;
    it.accessibleName = ReaderToolbarChrome::help(resting).value_or(fallbackName);
    return it;
}

} // namespace

QList<ReaderToolbarPlan::Item> ReaderToolbarPlan::row(const Inputs& in)
{
    using F = ReaderToolbarFeedback;
    const auto is = [&](F f) { return in.feedback == f; };
    QList<Item> out;
    if (in.hasTranscript) {
        const QString t = LibraryCopy::text("library.reader.transcript", "Transcript");
        out.append(item(Control::transcript, QStringLiteral("note.text"), false, t, t));
    }
    if (in.hasMoveMenu) {
        const QString help = is(F::move) ? LibraryCopy::text("library.reader.moved", "Moved!")
                                         : ReaderToolbarChrome::help(QStringLiteral("folder"))
                                               .value_or(LibraryCopy::text("library.reader.move_to", "Move to"));
        Item it = item(Control::move, QStringLiteral("folder"), is(F::move), help, help);
        it.accessibleName = help; // menus use their help for both
        out.append(it);
    }
    out.append(item(Control::copy, QStringLiteral("doc.on.doc"), is(F::copy),
        is(F::copy) ? LibraryCopy::text("library.reader.copied", "Copied!")
                    : LibraryCopy::text("library.reader.copy", "Copy"),
        LibraryCopy::text("library.reader.copy", "Copy")));
    if (in.hasSelection && in.insideVault)
        out.append(item(Control::copyPath, QStringLiteral("link"), is(F::path),
            is(F::path) ? LibraryCopy::text("library.reader.path_copied", "Path copied!")
                        : LibraryCopy::text("library.reader.copy_path", "Copy path"),
            LibraryCopy::text("library.reader.copy_path", "Copy path")));
    if (in.hasSelection) {
        const QString help = ReaderToolbarChrome::help(QStringLiteral("square.and.arrow.down"))
                                 .value_or(LibraryCopy::text("library.export.menu_help", "Export note"));
        Item it = item(Control::exportMenu, QStringLiteral("square.and.arrow.down"), false, help, help);
        out.append(it);
    }
    if (in.hasSelection && in.isMeetingNote) {
        const QString help = ReaderToolbarChrome::help(QStringLiteral("square.and.arrow.up"))
                                 .value_or(LibraryCopy::text("library.share.menu_help", "Share a copy of this meeting"));
        out.append(item(Control::shareMenu, QStringLiteral("square.and.arrow.up"), false, help, help));
    }
    const QString pop = LibraryCopy::text("library.reader.pop_out", "Pop out");
    out.append(item(Control::popOut, QStringLiteral("macwindow.on.rectangle"), false, pop, pop));
    const QString del = LibraryCopy::text("library.delete.button", "Delete");
    out.append(item(Control::remove, QStringLiteral("trash"), false, del, del));
    return out;
}

ReaderToolbarPlan::Inputs ReaderToolbarPlan::forNote(const std::optional<QString>& notePath, const QString& folder,
    bool hasTranscript, bool hasMoveMenu, const std::optional<QString>& vaultRoot)
{
    Inputs in;
    in.hasSelection = notePath.has_value();
    in.hasTranscript = hasTranscript;
    in.hasMoveMenu = in.hasSelection && hasMoveMenu;
    in.insideVault = notePath && vaultRoot
        && OpenFileRouting::vaultRelativePath(QUrl::fromLocalFile(*notePath), QUrl::fromLocalFile(*vaultRoot));
    in.isMeetingNote = in.hasSelection && NotebookPath::isWithin(folder, QStringLiteral("meetings"));
    return in;
}

std::optional<QString> ReaderToolbarPlan::copyPathText(
    const QString& notePath, const std::optional<QString>& vaultRoot, const QString& home)
{
    if (!vaultRoot)
        return std::nullopt;
    const QUrl file = QUrl::fromLocalFile(notePath);
    if (!OpenFileRouting::vaultRelativePath(file, QUrl::fromLocalFile(*vaultRoot)))
        return std::nullopt;
    return OpenFileRouting::tildeAbsolutePath(file, home);
}

bool ReaderToolbarPlan::suppressAfterConfirm(bool stored, bool checkboxOn, bool deleteChosen)
{
    return deleteChosen ? (checkboxOn || stored) : stored;
}

QString ReaderToolbarCopy::deleteTitle() { return LibraryCopy::text("library.delete.confirm_title", "Delete this note?"); }
QString ReaderToolbarCopy::deleteMessage(int linkingNotes)
{
    const QString base = LibraryCopy::text(
        "library.delete.confirm_message", "This moves the note to the Trash. You can recover it there.");
    if (linkingNotes <= 0)
        return base;
    const QString linked = linkingNotes == 1
        ? LibraryCopy::text("library.delete.linking_one", "1 other note links to it; that link will lead nowhere.")
        : LibraryCopy::text("library.delete.linking_many", "%1 other notes link to it; their links will lead nowhere.")
              .arg(linkingNotes);
    return base + u' ' + linked;
}

int ReaderToolbarPlan::linkingNoteCount(const VaultDocs& docs, const QString& path)
{
    const WikilinkTargetIndex index(docs);
    int count = 0;
    QByteArray unpacked;
    for (const VaultDoc& doc : docs) {
        if (doc.path == path)
            continue;
        for (const QString& target : WikilinkTarget::targetsOfUtf8(doc.body.view(unpacked))) {
            const auto at = index.resolve(target);
            if (at && docs[*at].path == path) {
                ++count;
                break;
            }
        }
    }
    return count;
}
QString ReaderToolbarCopy::deleteButton() { return LibraryCopy::text("library.delete.confirm_button", "Delete"); }
QString ReaderToolbarCopy::cancelButton() { return LibraryCopy::text("library.common.cancel", "Cancel"); }
QString ReaderToolbarCopy::dontAskAgain() { return LibraryCopy::text("library.delete.dont_ask_again", "Don't ask again"); }
QString ReaderToolbarCopy::exportMarkdown() { return LibraryCopy::text("library.export.as_markdown", "Export as Markdown…"); }
QString ReaderToolbarCopy::exportPdf() { return LibraryCopy::text("library.export.as_pdf", "Export as PDF…"); }
QString ReaderToolbarCopy::newFolderItem() { return LibraryCopy::text("library.move.new_folder_item", "New folder…"); }

} // namespace tollvane
