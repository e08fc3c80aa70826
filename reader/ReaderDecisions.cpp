#include "reader/ReaderDecisions.h"

#include "design/L10n.h"
#include "design/MacTextMapping.h"
#include "reader/NoteFind.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

namespace tollvane {

namespace {

const QString library = QStringLiteral("Library");

QString tr(const char* key, const char* english)
{
    return L10n::string(QString::fromLatin1(key), library, QString::fromUtf8(english));
}

} // namespace

std::optional<QString> ReaderDateLine::resolve(const std::optional<QString>& createdISO, const QTimeZone& zone)
{
    if (!createdISO)
        return std::nullopt;
    // The internet date-time form: date, "T", time to the second, "Z" or a numeric offset.
    static const QRegularExpression form(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(Z|[+-]\\d{2}:?\\d{2})$"));
    const auto m = form.match(*createdISO);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    const QString designator = m.captured(7);
    if (designator != u"Z") {
        const QString digits = QString(designator.mid(1)).remove(u':');
        offset = (digits.left(2).toInt() * 3600 + digits.mid(2).toInt() * 60) * (designator[0] == u'-' ? -1 : 1);
    }
    const QDateTime instant(date, time, QTimeZone(offset));
    if (!instant.isValid())
        return std::nullopt;
    return QLocale::c().toString(instant.toTimeZone(zone), QStringLiteral("MMM d, yyyy"));
}

ReaderEmptyState::Case ReaderEmptyState::resolve(bool hasSelection, const QString& searchQuery, bool hasNotes)
{
    if (hasSelection)
        return ReaderEmptyState::Case::showNote;
    if (!normalizedSearchText(searchQuery).isEmpty())
        return ReaderEmptyState::Case::noMatches;
    return hasNotes ? ReaderEmptyState::Case::selectNote : ReaderEmptyState::Case::noNotes;
}

QString ReaderEmptyState::text(Case state)
{
    switch (state) {
    case ReaderEmptyState::Case::showNote:
        return QString();
    case ReaderEmptyState::Case::noMatches:
        return tr("library.empty.folder_no_matches", "No matches here.");
    case ReaderEmptyState::Case::noNotes:
        return MacTextMapping::apply(tr("library.reader.empty_no_notes",
            "No notes yet. Hold Right \u2325 and start talking to create your first one."));
    case ReaderEmptyState::Case::selectNote:
        return tr("library.reader.empty_select_note", "Select a note to read it here.");
    }
    return QString();
}

QString ReaderEmptyState::newNoteButtonTitle()
{
    return tr("library.sidebar.new_note_button", "New note");
}

QList<ReaderToolbarChrome::Item> ReaderToolbarChrome::items()
{
    return {
        {u"folder"_qs, tr("library.reader.move_to", "Move to")},
        {u"doc.on.doc"_qs, tr("library.reader.copy", "Copy")},
        {u"link"_qs, tr("library.reader.copy_path", "Copy path")},
        {u"square.and.arrow.down"_qs, tr("library.export.menu_help", "Export note")},
        {u"square.and.arrow.up"_qs, tr("library.share.menu_help", "Share a copy of this meeting")},
        {u"macwindow.on.rectangle"_qs, tr("library.reader.pop_out", "Pop out")},
        {u"trash"_qs, tr("library.delete.button", "Delete")},
    };
}

std::optional<QString> ReaderToolbarChrome::help(const QString& symbol)
{
    for (const Item& item : items())
        if (item.symbol == symbol)
            return item.help;
    return std::nullopt;
}

} // namespace tollvane
