#pragma once
#include "tasks/ActionItem.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace tollvane {

// The structured note that filing makes of a transcript or an ingested text. Equal when all nine fields are.
struct VaultNote {
    QString title; // never empty in a parsed note
    QString folder; // destination folder identity, lower case
    QStringList tags; // without "#"
    QStringList links; // titles of related notes
    QString summary;
    QString body;
    QString project;
    QStringList people;
    std::vector<ActionItem> actionItems;

    bool operator==(const VaultNote&) const = default;
};

} // namespace tollvane
