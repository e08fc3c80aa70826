#pragma once
#include <QList>
#include <QString>
#include <QStringView>

namespace tollvane {

// Words of a live transcript text: the pieces between runs of Unicode white space (line breaks included), empty
// pieces dropped, in order.
struct WordDiff {
    static QStringList tokenize(QStringView text);
};

} // namespace tollvane
