#include "dictation/filing/InstantNote.h"

#include "diagnostics/Analytics.h"
#include "diagnostics/AnalyticsEvent.h"
#include "diagnostics/ErrorReporter.h"
#include "diagnostics/MarrowbeckDateFormat.h"
#include "diagnostics/MarrowbeckLog.h"
#include "dictation/filing/FilingContext.h"
#include "dictation/filing/VaultFiling.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"
#include "vault/VaultNote.h"
#include "vault/folders/UnfiledNote.h"
#include "vault/notes/NewNoteSaveCancelFlow.h"
#include "vault/notes/VaultWritePath.h"
#include "vault/notes/VaultWriter.h"

#include <QFileInfo>

namespace tollvane {

std::optional<QString> InstantNote::archive(
    const QString& text, const QString& folder, const QString& userTitle, const QDateTime& now, const Mirror& mirror)
{
    const std::optional<QString> root = FilingContext::currentVaultRoot();
    if (!root) {
        MarrowbeckLog::write(QStringLiteral("⏱ vault: instant save — no vault folder set — not saved"));
        return std::nullopt;
    }
    VaultNote note;
    note.title = NewNoteTitle::resolve(userTitle, UnfiledNote::fallbackTitle(text));
    note.folder = folder;
    note.body = text;

    std::optional<QString> url;
    if (VaultFiling::checkedFolder(*root, folder)) {
        url = VaultWriter::writeLocal(
            note, *root, MarrowbeckDateFormat::isoString(now), MarrowbeckDateFormat::compact(now));
    } else {
        ErrorReporter::report(ErrorArea::vault, QStringLiteral("note_write_failed"),
            QStringLiteral("VaultWriter.writeLocal failed: ") + QLatin1String(VaultWritePath::invalidPathDetail));
    }
    if (url) {
        VaultWriter::appendToDailyNote(*root, MarrowbeckDateFormat::day(now), MarrowbeckDateFormat::clock(now),
            vaultcrypto::VaultNoteFile::stem(*url), QString());
        VaultWriter::ensureHomeNote(*root);
        if (mirror)
            mirror(*url, *root);
    }
    MarrowbeckLog::write(QStringLiteral("⏱ vault: instant → ")
        + (url ? QFileInfo(*url).fileName() : QStringLiteral("nowhere")) + QStringLiteral(" [") + folder + u']');
    if (url)
        Analytics::shared().capture(AnalyticsEvent::plain(AnalyticsEvent::Case::vaultNoteSaved));
    return url;
}

} // namespace tollvane
