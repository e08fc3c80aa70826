#include "markdown/CodeSyntaxHighlight.h"

#include "markdown/CharacterBoundaries.h"

#include <QHash>
#include <initializer_list>
#include <unordered_set>

namespace tollvane {

namespace {

using Language = CodeSyntaxHighlight::Language;
using TokenClass = CodeSyntaxHighlight::TokenClass;
using Delimiter = CodeSyntaxHighlight::MultilineDelimiter;

struct ViewHash {
    size_t operator()(QStringView v) const { return qHash(v); }
};
using WordSet = std::unordered_set<QStringView, ViewHash>;

WordSet words(std::initializer_list<const char16_t*> list)
{
    WordSet set;
    for (const char16_t* w : list)
        set.insert(QStringView(w));
    return set;
}

const WordSet& emptyWords()
{
    static const WordSet set;
    return set;
}

const WordSet& swiftKeywords()
{
    static const WordSet set = words({u"let", u"var", u"func", u"if", u"else", u"for", u"while", u"repeat", u"return",
        u"struct", u"class", u"enum", u"protocol", u"extension", u"guard", u"switch", u"case", u"default", u"break",
        u"continue", u"import", u"public", u"private", u"internal", u"fileprivate", u"open", u"static", u"final",
        u"override", u"init", u"deinit", u"self", u"super", u"nil", u"true", u"false", u"in", u"do", u"catch", u"throw",
        u"throws", u"rethrows", u"try", u"as", u"is", u"where", u"associatedtype", u"typealias", u"lazy", u"weak",
        u"unowned", u"mutating", u"nonmutating", u"some", u"any", u"await", u"async", u"actor", u"defer", u"subscript",
        u"willSet", u"didSet", u"get", u"set", u"convenience", u"indirect", u"inout"});
    return set;
}

const char16_t* const kJavaScriptKeywords[]
    = {u"const", u"let", u"var", u"function", u"return", u"if", u"else", u"for", u"while", u"do", u"switch", u"case",
        u"default", u"break", u"continue", u"new", u"class", u"extends", u"super", u"this", u"typeof", u"instanceof",
        u"in", u"of", u"null", u"undefined", u"true", u"false", u"import", u"export", u"from", u"async", u"await",
        u"yield", u"try", u"catch", u"finally", u"throw", u"delete", u"void", u"get", u"set", u"static"};

const WordSet& javaScriptKeywords()
{
    static const WordSet set = [] {
        WordSet s;
        for (const char16_t* w : kJavaScriptKeywords)
            s.insert(QStringView(w));
        return s;
    }();
    return set;
}

const WordSet& typeScriptKeywords()
{
    static const WordSet set = [] {
        WordSet s = javaScriptKeywords();
        for (const char16_t* w : {u"interface", u"type", u"enum", u"implements", u"public", u"private", u"protected",
                 u"readonly", u"namespace", u"declare", u"abstract", u"keyof", u"infer", u"never", u"unknown", u"any",
                 u"string", u"number", u"boolean", u"override", u"satisfies", u"as"})
            s.insert(QStringView(w));
        return s;
    }();
    return set;
}

const WordSet& pythonKeywords()
{
    static const WordSet set = words({u"def", u"class", u"return", u"if", u"elif", u"else", u"for", u"while", u"import",
        u"from", u"as", u"pass", u"break", u"continue", u"in", u"not", u"and", u"or", u"is", u"None", u"True", u"False",
        u"lambda", u"try", u"except", u"finally", u"raise", u"with", u"yield", u"global", u"nonlocal", u"assert",
        u"del", u"async", u"await"});
    return set;
}

const WordSet& jsonKeywords()
{
    static const WordSet set = words({u"true", u"false", u"null"});
    return set;
}

const WordSet& yamlKeywords()
{
    static const WordSet set = words({u"true", u"false", u"null", u"yes", u"no"});
    return set;
}

const WordSet& bashKeywords()
{
    static const WordSet set
        = words({u"if", u"then", u"else", u"elif", u"fi", u"for", u"while", u"until", u"do", u"done", u"case", u"esac",
            u"function", u"in", u"return", u"local", u"export", u"readonly", u"declare", u"unset", u"source"});
    return set;
}

const WordSet& sqlKeywords()
{
    static const WordSet set = words({u"select", u"from", u"where", u"insert", u"update", u"delete", u"create",
        u"table", u"drop", u"alter", u"join", u"left", u"right", u"inner", u"outer", u"full", u"cross", u"on", u"as",
        u"and", u"or", u"not", u"null", u"into", u"values", u"set", u"order", u"by", u"group", u"having", u"limit",
        u"offset", u"distinct", u"union", u"all", u"primary", u"key", u"foreign", u"references", u"index", u"view",
        u"is", u"in", u"between", u"like", u"exists", u"case", u"when", u"then", u"end", u"asc", u"desc"});
    return set;
}

const WordSet& goKeywords()
{
    static const WordSet set = words({u"func", u"var", u"const", u"package", u"import", u"if", u"else", u"for",
        u"range", u"return", u"type", u"struct", u"interface", u"map", u"chan", u"go", u"defer", u"select", u"switch",
        u"case", u"default", u"break", u"continue", u"fallthrough", u"goto", u"nil", u"true", u"false", u"iota"});
    return set;
}

const WordSet& goTypes()
{
    static const WordSet set = words({u"string", u"int", u"int8", u"int16", u"int32", u"int64", u"uint", u"uint8",
        u"uint16", u"uint32", u"uint64", u"byte", u"rune", u"bool", u"float32", u"float64", u"error"});
    return set;
}

const WordSet& rustKeywords()
{
    static const WordSet set = words({u"let", u"fn", u"mut", u"const", u"static", u"struct", u"enum", u"impl", u"trait",
        u"use", u"pub", u"mod", u"match", u"if", u"else", u"for", u"while", u"loop", u"return", u"as", u"where", u"ref",
        u"move", u"box", u"dyn", u"crate", u"super", u"self", u"Self", u"true", u"false", u"async", u"await", u"unsafe",
        u"extern", u"type", u"in", u"break", u"continue"});
    return set;
}

const WordSet& rustTypes()
{
    static const WordSet set
        = words({u"Some", u"None", u"Ok", u"Err", u"String", u"Vec", u"Option", u"Result", u"Box"});
    return set;
}

constexpr QStringView kDefaultPunctuation = u"{}()[]<>.,;:+-*/%=&|^~!?";

struct LanguageSpec {
    const WordSet* keywords = &emptyWords();
    const WordSet* types = &emptyWords();
    bool caseInsensitiveKeywords = false;
    bool capitalizedIsType = false;
    std::vector<QStringView> lineComments;
    QStringView blockOpen; // empty: no block comment
    QStringView blockClose;
    QStringView stringDelimiters;
    std::vector<Delimiter> multilineStrings;
    char16_t attributeSigil = 0;
    bool numbers = true;
    QStringView punctuation = kDefaultPunctuation;

    bool hasBlockComment() const { return !blockOpen.isEmpty(); }
};

const LanguageSpec& specFor(Language language)
{
    static const auto specs = [] {
        std::vector<LanguageSpec> s(size_t(Language::plain) + 1);
        LanguageSpec& swift = s[size_t(Language::swift)];
        swift.keywords = &swiftKeywords();
        swift.capitalizedIsType = true;
        swift.lineComments = {u"//"};
        swift.blockOpen = u"/*";
        swift.blockClose = u"*/";
        swift.stringDelimiters = u"\"";
        swift.multilineStrings = {Delimiter::tripleDouble};
        swift.attributeSigil = u'@';

        LanguageSpec& js = s[size_t(Language::javascript)];
        js.keywords = &javaScriptKeywords();
        js.capitalizedIsType = true;
        js.lineComments = {u"//"};
        js.blockOpen = u"/*";
        js.blockClose = u"*/";
        js.stringDelimiters = u"\"'";
        js.multilineStrings = {Delimiter::backtick};
        js.attributeSigil = u'@';

        LanguageSpec& ts = s[size_t(Language::typescript)];
        ts = js;
        ts.keywords = &typeScriptKeywords();

        LanguageSpec& py = s[size_t(Language::python)];
        py.keywords = &pythonKeywords();
        py.lineComments = {u"#"};
        py.stringDelimiters = u"\"'";
        py.multilineStrings = {Delimiter::tripleDouble, Delimiter::tripleSingle};
        py.attributeSigil = u'@';

        LanguageSpec& json = s[size_t(Language::json)];
        json.keywords = &jsonKeywords();
        json.stringDelimiters = u"\"";
        json.punctuation = u"{}[]:,";

        LanguageSpec& bash = s[size_t(Language::bash)];
        bash.keywords = &bashKeywords();
        bash.lineComments = {u"#"};
        bash.stringDelimiters = u"\"'";

        LanguageSpec& html = s[size_t(Language::html)];
        html.blockOpen = u"<!--";
        html.blockClose = u"-->";
        html.stringDelimiters = u"\"'";
        html.punctuation = u"<>/=\"'";

        LanguageSpec& css = s[size_t(Language::css)];
        css.blockOpen = u"/*";
        css.blockClose = u"*/";
        css.stringDelimiters = u"\"'";
        css.punctuation = u"{}();:,.#>+~*";

        LanguageSpec& md = s[size_t(Language::markdown)];
        md.stringDelimiters = u"`";
        md.punctuation = u"#*_->[]()!.`";

        LanguageSpec& yaml = s[size_t(Language::yaml)];
        yaml.keywords = &yamlKeywords();
        yaml.lineComments = {u"#"};
        yaml.stringDelimiters = u"\"'";
        yaml.punctuation = u":-[]{},";

        LanguageSpec& sql = s[size_t(Language::sql)];
        sql.keywords = &sqlKeywords();
        sql.caseInsensitiveKeywords = true;
        sql.lineComments = {u"--"};
        sql.blockOpen = u"/*";
        sql.blockClose = u"*/";
        sql.stringDelimiters = u"'\"";

        LanguageSpec& go = s[size_t(Language::go)];
        go.keywords = &goKeywords();
        go.types = &goTypes();
        go.capitalizedIsType = true;
        go.lineComments = {u"//"};
        go.blockOpen = u"/*";
        go.blockClose = u"*/";
        go.stringDelimiters = u"\"'";
        go.multilineStrings = {Delimiter::backtick};

        LanguageSpec& rust = s[size_t(Language::rust)];
        rust.keywords = &rustKeywords();
        rust.types = &rustTypes();
        rust.capitalizedIsType = true;
        rust.lineComments = {u"//"};
        rust.blockOpen = u"/*";
        rust.blockClose = u"*/";
        rust.stringDelimiters = u"\"";

        LanguageSpec& plain = s[size_t(Language::plain)];
        plain.numbers = false;
        plain.punctuation = QStringView();
        return s;
    }();
    return specs[size_t(language)];
}

// The first code point of the character at `pos`.
char32_t codePointAt(QStringView line, qsizetype pos)
{
    const char16_t u = line[pos].unicode();
    if (QChar::isHighSurrogate(u) && pos + 1 < line.size() && line[pos + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(u, line[pos + 1].unicode());
    return u;
}

// Scans one line; positions are UTF-16 offsets kept on character boundaries.
class LineScanner {
public:
    explicit LineScanner(QStringView line)
        : m_line(line)
        , m_bounds(line)
    {
    }

    qsizetype size() const { return m_line.size(); }
    qsizetype next(qsizetype pos) const { return m_bounds.next(pos); }

    bool matches(QStringView needle, qsizetype at) const
    {
        if (needle.isEmpty())
            return true;
        if (at < 0)
            at = 0;
        if (at + needle.size() > m_line.size())
            return false;
        return m_line.mid(at, needle.size()) == needle && m_bounds.isBoundary(at)
            && m_bounds.isBoundary(at + needle.size());
    }

    qsizetype firstIndex(QStringView needle, qsizetype from) const
    {
        if (needle.isEmpty())
            return -1;
        if (from < 0)
            from = 0;
        for (qsizetype at = m_line.indexOf(needle, from); at >= 0; at = m_line.indexOf(needle, at + 1))
            if (m_bounds.isBoundary(at) && m_bounds.isBoundary(at + needle.size()))
                return at;
        return -1;
    }

    // The character at `pos` is exactly the single unit `c`.
    bool isChar(qsizetype pos, char16_t c) const { return m_bounds.isChar(m_line, pos, c); }
    bool isSingleUnit(qsizetype pos) const { return next(pos) == pos + 1; }
    bool isWhitespace(qsizetype pos) const { return QChar::isSpace(codePointAt(m_line, pos)); }
    bool isNumeric(qsizetype pos) const { return pos < size() && QChar::isNumber(codePointAt(m_line, pos)); }
    bool isLetter(qsizetype pos) const { return QChar::isLetter(codePointAt(m_line, pos)); }
    bool isWordChar(qsizetype pos) const { return isChar(pos, u'_') || isLetter(pos) || isNumeric(pos); }
    bool isHexDigit(qsizetype pos) const
    {
        if (!isSingleUnit(pos))
            return false;
        const char16_t c = m_line[pos].unicode();
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    }
    bool inSet(qsizetype pos, QStringView set) const { return isSingleUnit(pos) && set.contains(m_line[pos]); }

    qsizetype scanString(qsizetype open) const
    {
        const char16_t delimiter = m_line[open].unicode();
        qsizetype pos = next(open);
        while (pos < size()) {
            if (isChar(pos, u'\\')) {
                pos = next(next(pos));
                continue;
            }
            if (isChar(pos, delimiter))
                return next(pos);
            pos = next(pos);
        }
        return size();
    }

    bool isNumberStart(qsizetype pos) const
    {
        if (isNumeric(pos))
            return true;
        return isChar(pos, u'.') && next(pos) < size() && isNumeric(next(pos));
    }

    qsizetype scanNumber(qsizetype start) const
    {
        qsizetype pos = start;
        if (isChar(pos, u'0') && (isChar(next(pos), u'x') || isChar(next(pos), u'X'))) {
            pos = next(next(pos));
            while (pos < size() && (isHexDigit(pos) || isChar(pos, u'_')))
                pos = next(pos);
            return pos;
        }
        while (pos < size() && (isNumeric(pos) || isChar(pos, u'_')))
            pos = next(pos);
        if (isChar(pos, u'.') && isNumeric(next(pos))) {
            pos = next(pos);
            while (pos < size() && (isNumeric(pos) || isChar(pos, u'_')))
                pos = next(pos);
        }
        return pos;
    }

    QStringView mid(qsizetype from, qsizetype to) const { return m_line.mid(from, to - from); }
    bool isUpperStart(qsizetype pos) const { return QChar::isUpper(codePointAt(m_line, pos)); }

private:
    QStringView m_line;
    CharacterBoundaries m_bounds;
};

void coalesce(std::vector<CodeSyntaxHighlight::Token>& tokens)
{
    if (tokens.empty())
        return;
    size_t out = 0;
    for (size_t i = 1; i < tokens.size(); ++i) {
        if (tokens[i].kind == tokens[out].kind && tokens[out].range.end() == tokens[i].range.location)
            tokens[out].range.length += tokens[i].range.length;
        else
            tokens[++out] = tokens[i];
    }
    tokens.resize(out + 1);
}

} // namespace

CodeSyntaxHighlight::Language CodeSyntaxHighlight::language(QStringView info)
{
    QStringView rest = info;
    while (!rest.isEmpty() && (rest.front() == u' ' || rest.front() == u'\t'))
        rest = rest.mid(1);
    qsizetype end = 0;
    while (end < rest.size() && rest[end] != u' ' && rest[end] != u'\t')
        ++end;
    const QString word = rest.first(end).toString().toLower();
    if (word == u"js" || word == u"jsx" || word == u"node")
        return Language::javascript;
    if (word == u"ts" || word == u"tsx")
        return Language::typescript;
    if (word == u"py" || word == u"python3")
        return Language::python;
    if (word == u"sh" || word == u"zsh" || word == u"shell" || word == u"console")
        return Language::bash;
    if (word == u"yml")
        return Language::yaml;
    if (word == u"rs")
        return Language::rust;
    if (word == u"golang")
        return Language::go;
    if (word == u"md")
        return Language::markdown;
    for (int i = 0; i <= int(Language::plain); ++i)
        if (rawValue(Language(i)) == word)
            return Language(i);
    return Language::plain;
}

QStringView CodeSyntaxHighlight::rawValue(Language language)
{
    static const QStringView names[] = {u"swift", u"javascript", u"typescript", u"python", u"json", u"bash", u"html",
        u"css", u"markdown", u"yaml", u"sql", u"go", u"rust", u"plain"};
    return names[size_t(language)];
}

QStringView CodeSyntaxHighlight::rawValue(TokenClass kind)
{
    static const QStringView names[]
        = {u"keyword", u"string", u"number", u"comment", u"type", u"function", u"attribute", u"punctuation", u"plain"};
    return names[size_t(kind)];
}

QStringView CodeSyntaxHighlight::delimiterText(MultilineDelimiter delimiter)
{
    switch (delimiter) {
    case MultilineDelimiter::tripleDouble:
        return u"\"\"\"";
    case MultilineDelimiter::tripleSingle:
        return u"'''";
    case MultilineDelimiter::backtick:
        return u"`";
    case MultilineDelimiter::none:
        break;
    }
    return QStringView();
}

CodeSyntaxHighlight::LineTokens CodeSyntaxHighlight::tokens(QStringView line, Language language, State state)
{
    LineTokens result;
    result.next = state;
    if (line.isEmpty())
        return result;
    if (language == Language::plain) {
        result.tokens.push_back({{0, int(line.size())}, TokenClass::plain});
        result.next = State {};
        return result;
    }

    const LanguageSpec& spec = specFor(language);
    const LineScanner scan(line);
    const qsizetype end = scan.size();
    std::vector<Token>& tokens = result.tokens;
    auto add = [&](qsizetype from, qsizetype to, TokenClass kind) {
        tokens.push_back({TextRange::fromBounds(int(from), int(to)), kind});
    };

    qsizetype pos = 0;
    if (state.blockComment && spec.hasBlockComment()) {
        const qsizetype close = scan.firstIndex(spec.blockClose, 0);
        if (close < 0) {
            add(0, end, TokenClass::comment);
            return result;
        }
        pos = close + spec.blockClose.size();
        add(0, pos, TokenClass::comment);
        result.next.blockComment = false;
    } else if (state.multilineString != MultilineDelimiter::none) {
        const QStringView delimiter = delimiterText(state.multilineString);
        const qsizetype close = scan.firstIndex(delimiter, 0);
        if (close < 0) {
            add(0, end, TokenClass::string);
            return result;
        }
        pos = close + delimiter.size();
        add(0, pos, TokenClass::string);
        result.next.multilineString = MultilineDelimiter::none;
    }

    while (pos < end) {
        const qsizetype start = pos;
        if (scan.isWhitespace(pos)) {
            pos = scan.next(pos);
            add(start, pos, TokenClass::plain);
            continue;
        }
        bool lineDone = false;
        for (QStringView marker : spec.lineComments) {
            if (scan.matches(marker, pos)) {
                add(start, end, TokenClass::comment);
                lineDone = true;
                break;
            }
        }
        if (lineDone)
            break;
        if (spec.hasBlockComment() && scan.matches(spec.blockOpen, pos)) {
            const qsizetype close = scan.firstIndex(spec.blockClose, pos + spec.blockOpen.size());
            if (close < 0) {
                add(start, end, TokenClass::comment);
                result.next.blockComment = true;
                break;
            }
            pos = close + spec.blockClose.size();
            add(start, pos, TokenClass::comment);
            continue;
        }
        bool matchedMultiline = false;
        for (Delimiter delimiter : spec.multilineStrings) {
            const QStringView text = delimiterText(delimiter);
            if (!scan.matches(text, pos))
                continue;
            matchedMultiline = true;
            const qsizetype close = scan.firstIndex(text, pos + text.size());
            if (close < 0) {
                add(start, end, TokenClass::string);
                result.next.multilineString = delimiter;
                lineDone = true;
            } else {
                pos = close + text.size();
                add(start, pos, TokenClass::string);
            }
            break;
        }
        if (lineDone)
            break;
        if (matchedMultiline)
            continue;
        if (scan.inSet(pos, spec.stringDelimiters)) {
            pos = scan.scanString(pos);
            add(start, pos, TokenClass::string);
            continue;
        }
        if (spec.numbers && scan.isNumberStart(pos)) {
            pos = scan.scanNumber(pos);
            add(start, pos, TokenClass::number);
            continue;
        }
        if (spec.attributeSigil && scan.isChar(pos, spec.attributeSigil)) {
            pos = scan.next(pos);
            while (pos < end && scan.isWordChar(pos))
                pos = scan.next(pos);
            add(start, pos, TokenClass::attribute);
            continue;
        }
        if (scan.isChar(pos, u'_') || scan.isLetter(pos)) {
            pos = scan.next(pos);
            while (pos < end && scan.isWordChar(pos))
                pos = scan.next(pos);
            const QStringView word = scan.mid(start, pos);
            TokenClass kind = TokenClass::plain;
            const bool keyword = spec.caseInsensitiveKeywords ? spec.keywords->count(word.toString().toLower()) > 0
                                                              : spec.keywords->count(word) > 0;
            if (keyword) {
                kind = TokenClass::keyword;
            } else if (spec.types->count(word) > 0) {
                kind = TokenClass::type;
            } else if (spec.capitalizedIsType && scan.isUpperStart(start)) {
                kind = TokenClass::type;
            } else {
                qsizetype after = pos;
                while (after < end && scan.isChar(after, u' '))
                    ++after;
                if (after < end && scan.isChar(after, u'('))
                    kind = TokenClass::function;
            }
            add(start, pos, kind);
            continue;
        }
        pos = scan.next(pos);
        add(start, pos, scan.inSet(start, spec.punctuation) ? TokenClass::punctuation : TokenClass::plain);
    }
    coalesce(tokens);
    return result;
}

quint32 CodeSyntaxHighlight::paletteHex(TokenClass kind, bool isDark)
{
    static const quint32 light[]
        = {0x9B2393, 0xA11207, 0x1B10A8, 0x486572, 0x0A5A7A, 0x5A247F, 0x6B4E00, 0x24292F, 0x1F2328};
    static const quint32 dark[]
        = {0xFF9BC7, 0xFFA294, 0xE6D48A, 0x9AA7B3, 0x8CE0FF, 0xCBA6F7, 0xE6D48A, 0xE4E4E4, 0xF2F2F2};
    return isDark ? dark[size_t(kind)] : light[size_t(kind)];
}

EditorColor CodeSyntaxHighlight::color(TokenClass kind)
{
    return EditorColor::dynamicColor(paletteHex(kind, false), paletteHex(kind, true));
}

} // namespace tollvane
