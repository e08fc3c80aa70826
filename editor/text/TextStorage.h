#pragma once
#include "editor/text/AttributedString.h"
#include "editor/text/TextAttributes.h"
#include "foundation/TextRange.h"
#include "markdown/MarkdownText.h"

#include <QString>
#include <functional>
#include <vector>

namespace tollvane {

class TextStorage;

// What one editing session changed, as the storage reports it once the session ends.
struct TextEdit {
    unsigned mask = 0; // TextStorage::editedAttributes | TextStorage::editedCharacters
    TextRange editedRange; // in the text after the edit; covers every changed character
    int changeInLength = 0; // new length minus old length
    int firstParagraph = 0; // paragraphs first ..< first + inserted replace first ..< first + removed
    int paragraphsRemoved = 0;
    int paragraphsInserted = 0;
};

// The storage's delegate, told about each session before the layout managers. It may change attributes from
// either callback; those changes join the session being processed. Changing characters there is refused.
class TextStorageDelegate {
public:
    virtual ~TextStorageDelegate() = default;
    virtual void textStorageWillProcessEditing(
        TextStorage& storage, unsigned mask, TextRange editedRange, int changeInLength)
    {
    }
    virtual void textStorageDidProcessEditing(
        TextStorage& storage, unsigned mask, TextRange editedRange, int changeInLength)
    {
    }
};

// Layout managers and other derived state follow the storage through this interface.
class TextStorageObserver {
public:
    virtual ~TextStorageObserver() = default;
    virtual void textStorageDidEdit(TextStorage& storage, const TextEdit& edit) = 0;
    // The storage is going away; drop every reference to it.
    virtual void textStorageWillBeDestroyed(TextStorage& storage) { }
};

// Attributed UTF-16 text, kept as paragraphs (text split at "\n"; each paragraph but the last owns its "\n")
// with their attribute runs, so an edit touches only the paragraphs it changes. Changes made between
// beginEditing() and endEditing() are coalesced into one TextEdit; outside a session each change is its own.
// Main thread only, like the views that show it.
class TextStorage {
public:
    static constexpr unsigned editedAttributes = 1;
    static constexpr unsigned editedCharacters = 2;

    TextStorage();
    explicit TextStorage(const QString& text, const TextAttributes& attributes = {});
    ~TextStorage();
    TextStorage(const TextStorage&) = delete;
    TextStorage& operator=(const TextStorage&) = delete;

    const QString& string() const { return m_text; }
    int length() const { return int(m_text.size()); }

    void setDelegate(TextStorageDelegate* delegate) { m_delegate = delegate; }
    TextStorageDelegate* delegate() const { return m_delegate; }
    void addObserver(TextStorageObserver* observer);
    void removeObserver(TextStorageObserver* observer);

    // Editing sessions nest; the outermost endEditing() reports the session.
    void beginEditing();
    void endEditing();
    bool isEditing() const { return m_editingLevel > 0; }
    // The session so far (valid inside a session and inside the delegate's callbacks).
    unsigned editedMask() const { return m_pending.mask; }
    TextRange editedRange() const { return m_pending.editedRange; }
    int changeInLength() const { return m_pending.changeInLength; }

    // Ranges outside the text are clamped (with a warning), never fatal. The plain-string form gives the new
    // characters the attributes of the first replaced character, or for an insertion those of the character
    // before it (the one after it at the very start).
    void replaceCharacters(TextRange range, const QString& text);
    void replaceCharacters(TextRange range, const AttributedString& text);
    void setAttributedString(const AttributedString& text);
    void setAttributes(const TextAttributes& attributes, TextRange range);
    void addAttribute(const QString& key, const QVariant& value, TextRange range);
    void addAttributes(const TextAttributes& attributes, TextRange range);
    void removeAttribute(const QString& key, TextRange range);
    // Replaces every attribute run of one paragraph, its "\n" included: one attribute edit, no run splitting,
    // for a caller that worked the paragraph's attributes out itself. Runs must cover the paragraph's full
    // length; a list that does not is refused with a warning and changes nothing.
    void setParagraphAttributeRuns(int paragraph, const std::vector<AttributeRun>& runs);
    // Replaces the paragraph's runs first ..< first + count (as paragraphRuns() lists them) by `runs`, which must
    // cover the same units; the runs beside stay as they are, joined to the new ones where equal. One attribute
    // edit over the paragraph, as above; a stretch outside the runs or of another length is refused with a
    // warning and changes nothing.
    void replaceParagraphAttributeRuns(int paragraph, int first, int count, std::vector<AttributeRun> runs);

    // Attributes at an index; the effective range is the run's range, which never crosses a paragraph end.
    TextAttributes attributes(int index, TextRange* effectiveRange = nullptr) const;
    // One attribute at an index; the effective range is the stretch of its paragraph over which that key has
    // the same value (other keys may change inside it).
    QVariant attribute(const QString& key, int index, TextRange* effectiveRange = nullptr) const;
    // The longest stretch around `index`, inside `limit`, over which `key` has the same value.
    QVariant attribute(const QString& key, int index, TextRange* longestEffectiveRange, TextRange limit) const;
    // Visits the runs of `key` in order (adjacent equal values joined); returning false stops.
    void enumerateAttribute(
        const QString& key, TextRange range, const std::function<bool(const QVariant&, TextRange)>& visit) const;
    void enumerateAttributes(TextRange range, const std::function<bool(const TextAttributes&, TextRange)>& visit) const;
    AttributedString attributedSubstring(TextRange range) const;

    // Paragraphs, by index. The content range excludes the "\n"; the full range includes it.
    int paragraphCount() const { return int(m_paragraphs.size()); }
    int paragraphIndex(int charIndex) const;
    TextRange paragraphContentRange(int paragraph) const;
    // Every paragraph's content range, in order, into `out` (resized to the paragraph count).
    void paragraphContentRanges(std::vector<TextRange>& out) const;
    TextRange paragraphFullRange(int paragraph) const;
    // Whole paragraphs (with their "\n") covering `range`.
    TextRange paragraphRange(TextRange range) const;
    const std::vector<AttributeRun>& paragraphRuns(int paragraph) const;
    QStringView paragraphText(int paragraph) const;

    // Composed character sequences (grapheme clusters) and words, by QTextBoundaryFinder.
    TextRange rangeOfComposedCharacterSequence(int index) const;
    TextRange rangeOfComposedCharacterSequences(TextRange range) const;
    // The composed-sequence boundary before / after `index` (clamped to the text).
    int previousComposedBoundary(int index) const;
    int nextComposedBoundary(int index) const;
    TextRange wordRange(int index) const;
    // The start of the word before `index`, or the end of the word after it.
    int wordBoundary(int index, bool forward) const;

    // Counts processed sessions; a cheap "did anything change" stamp.
    quint64 revision() const { return m_revision; }

private:
    struct Paragraph {
        int start = 0;
        int length = 0; // without the terminator
        bool terminated = false;
        std::vector<AttributeRun> runs; // cover length + terminated units
        int fullLength() const { return length + (terminated ? 1 : 0); }
    };

    void modifyAttributes(TextRange range, const std::function<void(TextAttributes&)>& change);
    void replaceInParagraph(int paragraph, TextRange range, const AttributedString& text, int headLength, int tailFrom);
    void recordEdit(unsigned mask, TextRange replaced, int newLength, int firstParagraph, int paragraphsRemoved,
        int paragraphsInserted);
    void processEditing();
    static int splitRun(Paragraph& paragraph, int offset);
    static void mergeRuns(Paragraph& paragraph, size_t from, size_t to);

    QString m_text;
    std::vector<Paragraph> m_paragraphs;
    TextStorageDelegate* m_delegate = nullptr;
    std::vector<TextStorageObserver*> m_observers;
    int m_editingLevel = 0;
    bool m_processing = false;
    bool m_hasPending = false;
    TextEdit m_pending;
    quint64 m_revision = 0;
    MarkdownText::MarkerCensus m_markers; // keeps the block-marker checks on m_text from scanning it
};

} // namespace tollvane
