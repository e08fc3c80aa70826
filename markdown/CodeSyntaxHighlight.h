#pragma once
#include "foundation/TextRange.h"
#include "markdown/EditorColor.h"

#include <QStringView>
#include <vector>

namespace tollvane {

// A table-driven, line-at-a-time tokenizer for the lines of fenced code blocks. The only thing carried from
// line to line is a `State` saying whether a block comment or a multi-line string is still open.
struct CodeSyntaxHighlight {
    enum class Language : quint8 {
        swift,
        javascript,
        typescript,
        python,
        json,
        bash,
        html,
        css,
        markdown,
        yaml,
        sql,
        go,
        rust,
        plain
    };
    enum class TokenClass : quint8 { keyword, string, number, comment, type, function, attribute, punctuation, plain };

    // The delimiters of strings that may span lines; a state holds the one left open.
    enum class MultilineDelimiter : quint8 { none, tripleDouble, tripleSingle, backtick };

    struct Token {
        TextRange range; // UTF-16 offsets within the line, on character boundaries
        TokenClass kind = TokenClass::plain;
        bool operator==(const Token&) const = default;
    };

    struct State {
        bool blockComment = false;
        MultilineDelimiter multilineString = MultilineDelimiter::none;
        bool operator==(const State&) const = default;
    };

    struct LineTokens {
        std::vector<Token> tokens;
        State next;
    };

    static Language language(QStringView info);
    static QStringView rawValue(Language language);
    static QStringView rawValue(TokenClass kind);
    static QStringView delimiterText(MultilineDelimiter delimiter);

    // The tokens of one line, in order, covering it without gaps, and the state for the fence's next line.
    static LineTokens tokens(QStringView line, Language language, State state);

    static EditorColor color(TokenClass kind);
    static quint32 paletteHex(TokenClass kind, bool isDark);
};

} // namespace tollvane
