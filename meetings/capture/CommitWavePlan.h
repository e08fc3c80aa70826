#pragma once
#include <QString>
#include <utility>

namespace tollvane {

// How the live tail line splits into the words already committed and the provisional preview at its end.
struct CommitWavePlan {
    // (committed, provisional): the preview is found when its words are the tail's last words, bare ellipsis words
    // of the tail not counted; then committed is the tail's words before them, joined with single spaces, and
    // provisional is the preview unchanged. Otherwise (the tail unchanged, empty).
    static std::pair<QString, QString> split(const QString& tailText, const QString& provisionalPreview);
};

} // namespace tollvane
