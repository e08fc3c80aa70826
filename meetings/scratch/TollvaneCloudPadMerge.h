#pragma once
#include "cleanup/TollvaneCloudPad.h"
#include "meetings/finalize/TollvaneCloudNotes.h"
#include "packages/TollvaneAPIClient/TollvaneMeetingNotesV3.h"
#include "providers/TollvaneAPIProvider.h"

#include <QList>
#include <QString>
#include <functional>

namespace tollvane {

// The cloud's answer merged into the meeting pad without changing a character the user typed: call points go
// under the user's headings, call sub-points under the user's matching bullets, and topics the pad lacks at its
// end as new sections, every added line with the pad's own line break. Pure; any thread.
struct TollvaneCloudPadMerge {
    struct Line {
        QString content;
        QString end; // "\n", "\r\n", "\r", or "" for a last line without one
        bool operator==(const Line&) const = default;
    };

    // Cleanup on, AI not kept on this computer, a pad with something in it, and the cloud service pinned.
    static bool isOpen(const TollvaneCloudNotes::Gate& gate, const QString& pad);
    static QList<Line> split(const QString& text);
    static QString render(const apiclient::TollvaneMeeting::NotesV3::Note& note, const QString& pad);
    // A line's form for matching a bullet of the answer: no list or box mark, number, stars or case.
    static QString comparable(const QString& line);
};

// The pad's Enhance on the cloud service: the pad and the transcript so far in one notes request, sent once, and
// the answer merged onto the pad that was sent. `done` runs where the send answers (the main thread for the
// shared provider), or at once when nothing is sent.
struct TollvaneCloudPadEnhance {
    using Send = std::function<void(
        const QByteArray& body, double timeout, std::function<void(TollvaneAPIProvider::Result)> done)>;

    static void enhance(const QString& pad, const QString& transcript, const TollvaneCloudNotes::Gate& gate,
        const QString& today, const Send& send, std::function<void(const TollvaneCloudPad::Outcome&)> done);
    // With the preferences as they stand, today's date and the shared provider.
    static void enhance(const QString& pad, const QString& transcript, const QString& provider,
        std::function<void(const TollvaneCloudPad::Outcome&)> done);
};

} // namespace tollvane
