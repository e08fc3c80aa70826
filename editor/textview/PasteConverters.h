#pragma once
#include "foundation/TextRange.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

class QMimeData;

namespace tollvane {

// What a paste needs of the editor it goes into: its text and selection, one edit as one undo step, the tools'
// own paste steps and the text system's plain paste. The editor's text view answers through a small adapter
// (EditorPasteTarget.h); nothing here needs a widget. Main thread.
class PasteTarget {
public:
    virtual ~PasteTarget() = default;
    virtual QString text() const = 0;
    virtual TextRange selection() const = 0;
    // Whether the text may hold a toggle at all (a cheap check before the title scan).
    virtual bool mayHoldToggles() const = 0;
    // `range` becomes `replacement` with the caret at `caret`, then `selectAfter` (kept inside the text) is
    // selected; one structural undo step. False when the edit was refused.
    virtual bool edit(TextRange range, const QString& replacement, int caret, std::optional<TextRange> selectAfter) = 0;
    // Blocks copied from the editor (or several plain lines) above the caret's block; true when a tool pasted.
    virtual bool pasteCopiedBlocks() = 0;
    // A PNG at the caret; true when a tool stored and embedded it.
    virtual bool pasteImage(const QByteArray& png, int caret) = 0;
    // Files at the caret; whether anyone takes files at all, and whether these were taken.
    virtual bool takesFiles() const = 0;
    virtual bool pasteFiles(const QList<QUrl>& urls, int caret) = 0;
    // Text typed as if by the keyboard, through typing's guards (a toggle title makes it one clean line).
    virtual void type(const QString& text) = 0;
    // The text system's own paste of the data, as one structural undo step.
    virtual void pastePlain(const QMimeData& data) = 0;
};

// The editor's paste, in order: an HTML fragment as Markdown, several plain lines into a list or a callout
// (each line an item or a quoted line), blocks copied from the editor above the caret's block, a URL over a
// selection as a link, an image, files, then the plain paste; HTML and rich text go through the inline tools'
// reader. Both text views paste through it. Each step is one undo step.
class PasteConverters {
public:
    explicit PasteConverters(PasteTarget& target)
        : m_target(target)
    {
    }

    // The system clipboard's content, pasted.
    void pasteClipboard();
    void paste(const QMimeData& data);
    // What a paste or a drop reads before the text system's plain reading: into a toggle's title only plain
    // text goes, through typing's cleaning (lines become one, tags drop out). True when it was read.
    bool read(const QMimeData& data);

private:
    bool caretInTitle() const;
    bool richText(const QMimeData& data);
    bool listOrCalloutLines(const QMimeData& data);
    bool link(const QMimeData& data);
    bool image(const QMimeData& data);
    bool files(const QMimeData& data);

    PasteTarget& m_target;
};

} // namespace tollvane
