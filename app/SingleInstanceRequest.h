#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// What a later start asks of the running one, as one JSON line: {"requests": [...]} with the links and files of its
// command line, or {"requests": [], "dictation": "toggle"} for a dictation command. The line comes from any process
// of the same user, so reading it takes any bytes.
struct SingleInstanceRequest {
    QStringList requests;
    QString dictation; // empty unless the line carries a dictation command

    // The line's request; nothing when it is not a JSON object with a "requests" array. Entries that are not
    // strings are left out, and a "dictation" that is not a string counts as none.
    static std::optional<SingleInstanceRequest> parse(const QByteArray& line);
    // One compact JSON line with its line feed.
    QByteArray encode() const;

    bool operator==(const SingleInstanceRequest&) const = default;
};

} // namespace tollvane
