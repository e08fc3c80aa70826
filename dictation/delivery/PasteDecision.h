#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// Where a paste must land.
struct PasteTarget {
    enum class Kind {
        pasteHere, // into whatever is in front now, without activating anything
        noTarget, // nowhere: the text stays on the clipboard
        refocus, // bring `bundleID` back to the front first
    };
    Kind kind = Kind::pasteHere;
    QString bundleID; // refocus only

    static PasteTarget pasteHere() { return {Kind::pasteHere, {}}; }
    static PasteTarget noTarget() { return {Kind::noTarget, {}}; }
    static PasteTarget refocus(QString bundleID) { return {Kind::refocus, std::move(bundleID)}; }
    friend bool operator==(const PasteTarget&, const PasteTarget&) = default;
};

// The paste decision from five facts; empty identifiers count as absent, comparisons are exact.
struct PasteDecision {
    static PasteTarget decide(const std::optional<QString>& frontmostAtCaptureStart,
        const std::optional<QString>& frontmostAtPasteTime, const std::optional<QString>& selfBundleID,
        const std::optional<QString>& lastExternalBundleID, bool selfHadEditableFocusAtCaptureStart);
};

// Set by a capture that began in this application's own editable text: the text belongs here.
struct SelfEditableFocusPin {
    bool value = false;
    friend bool operator==(const SelfEditableFocusPin&, const SelfEditableFocusPin&) = default;
};

struct PasteFocus {
    // This application's focus state when a capture starts.
    struct ResponderFacts {
        bool frontmost = false;
        bool keyWindow = false;
        bool textView = false;
        bool textField = false;
        bool editable = false;
        friend bool operator==(const ResponderFacts&, const ResponderFacts&) = default;
    };
    // Whether an application is somewhere else to paste into: never an absent or empty identifier, never us.
    static bool isExternalTarget(const std::optional<QString>& bundleID, const std::optional<QString>& selfBundleID);
};

// Text dictated into an editor at its caret is set off from a word right before it: a space goes in front
// unless the caret is at a line's start, after white space or after an opening bracket or quote.
struct DictationSpacing {
    static bool needsLeadingSpace(const QString& lineText, int cursor);
    // `next` set off from the text before the caret, `previous` (read from the field, or our own last dictation
    // there where the field cannot be read) by a space, unless either side already has white space, `previous`
    // ends in an opening or `next` begins with closing punctuation.
    static QString afterOwnPaste(const QString& previous, const QString& next);
};

// The front application as probed at paste time, for the history and the log.
struct DestinationRaw {
    QString bundleId; // empty when the application has none
    QString appName; // empty when absent
    std::optional<QString> windowTitle; // absent when none could be read
    friend bool operator==(const DestinationRaw&, const DestinationRaw&) = default;
};

// X11 names applications by the class name of their windows' WM_CLASS. The applications the rest of the
// program knows by a bundle identifier (tone by kind of application, conversation notes, this application
// itself) get that identifier; every other application is known by its class name.
struct ApplicationIdentity {
    static QString bundleId(const QString& className);
    // The class names that give this identifier: the known spellings, and the identifier itself.
    static QStringList classNamesFor(const QString& bundleId);
    static const QString& selfBundleId(); // "com.omberlyn.tollvane"
};

// Safari and its WebKit service processes, which call detection and meeting audio take for one application.
struct WebKitFamily {
    static const QStringList& serviceBundleIds();
    static bool isSafariProcess(const std::optional<QString>& bundleID);
    static bool hasSafariAnchor(const QStringList& bundleIDs);
};

} // namespace tollvane
