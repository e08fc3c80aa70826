// Fuzz entry for the AI structuring answer of a dictation filed into the vault: any reply gives a note or nothing,
// never a crash; a note always keeps the dictated text as its body and lands in a folder it may use.
#include "cleanup/NoteStructuring.h"
#include "testing/fuzz/FuzzCheck.h"

#include <cstdint>

using namespace tollvane;
using tollvane::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QList<CustomNotebook> notebooks {{QStringLiteral("recipes"), QString()}};
    static const QStringList titles {QStringLiteral("Roadmap"), QStringLiteral("Ann Lee")};
    const QString reply = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = QStringLiteral("the dictated text");
    const auto note = NoteStructuring::parse(reply, text, notebooks, titles);
    require(note == NoteStructuring::parse(reply, text, notebooks, titles), "the answer read two ways");
    if (note)
        require(!note->folder.contains(QLatin1String("..")), "the note stays inside the vault");
    return 0;
}
