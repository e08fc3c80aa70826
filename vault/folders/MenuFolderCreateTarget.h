#pragma once
#include <QString>
#include <optional>

namespace tollvane {

// Where the menu commands "New Folder" and "New Subfolder" create a folder.
struct MenuFolderCreateTarget {
    struct Selection {
        enum class Case { folder, note, none };
        Case kind = Case::none;
        std::optional<QString> folder; // folder: the shown folder; note: the note's folder, none at the root
        bool operator==(const Selection&) const = default;
    };
    struct Target {
        enum class Case { inside, unavailable, topLevel };
        enum class Reason { atDepthLimit, nothingSelected };
        Case kind = Case::topLevel;
        QString folder;
        Reason reason = Reason::nothingSelected;
        bool operator==(const Target&) const = default;
    };
    static Selection resolve(const std::optional<QString>& navFolder, const std::optional<QString>& selectedNoteFolder);
    static Target decideNewSubfolder(const Selection& selection, int maxDepth);
};

} // namespace tollvane
