#pragma once
#include <QString>

namespace tollvane {

// The copy of a whole meeting note: its transcript section becomes speaker paragraphs. The section is found as
// the note page finds it (one "## Transcript" line outside code fences, the note's last section but for a raw
// transcript), so a heading or a sentence that merely contains those words is copied as it stands.
struct TranscriptRender {
    static QString copyText(const QString& noteBody);
};

} // namespace tollvane
