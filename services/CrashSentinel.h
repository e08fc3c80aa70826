#pragma once
#include <QString>
#include <functional>
#include <optional>

namespace tollvane {

// What the breadcrumb keeps of the note being opened: where it lies in the vault and whether it is a meeting
// note, never what it says. (The breadcrumb file sits in the clear beside the program's other files, also
// while the vault is encrypted, so a note's text must never reach it.)
struct OpenedNote {
    QString vaultRelativePath;
    bool isMeeting = false;

    // The breadcrumb line: the trimmed path ("unknown" when blank), then " [meeting]" or " [note]".
    QString slotText() const;
};

// Tells at launch whether the previous run ended cleanly. Two small UTF-8 files in `dir`:
// "crash-sentinel", present for the whole of a run and holding the area of the last reported error (empty
// when none), deleted only by a clean termination; and "last-breadcrumb", naming the last note opened.
// Every file operation is best effort and atomic (written beside, then moved into place); the last writer
// wins. No lock: record(area) may be called from any thread.
class CrashSentinel {
public:
    explicit CrashSentinel(QString dir = defaultDir());

    // The application-support folder "Marrowbeck" (AppPaths::applicationSupportDir()).
    static QString defaultDir();

    const QString& dir() const { return m_dir; }

    // Stores the area of the last reported error as the whole marker.
    void record(const QString& area) const;
    // The previous run's verdict (see launchDecision); leaves an empty marker armed for this run.
    std::optional<QString> consumeAndRearm() const;
    // Stores the identity of the note being opened as one line of at most 200 characters.
    void recordBreadcrumb(const OpenedNote& note) const;
    // Reads and deletes the breadcrumb; nothing when there is none or it is blank after clean-up.
    std::optional<QString> consumeBreadcrumb() const;
    // Deletes both files.
    void clear() const;

    // Nothing for an absent marker (a clean exit); the trimmed text when it is an error area; "none" for
    // an empty marker or any other text.
    static std::optional<QString> launchDecision(const std::optional<QString>& markerContents);
    // Line breaks become spaces, the ends are trimmed, and at most the first 200 user-perceived characters stay.
    static QString cleanBreadcrumb(const QString& text);

    // Whether a text is the raw value of an error area. The diagnostics layer owns the areas; the application
    // installs its parser at start. Until then no text is an area, and every unclean verdict reads "none".
    static void setErrorAreaRecognizer(std::function<bool(const QString&)> recognizer);

    static constexpr const char* markerFileName = "crash-sentinel";
    static constexpr const char* breadcrumbFileName = "last-breadcrumb";

private:
    QString m_dir;
};

} // namespace tollvane
