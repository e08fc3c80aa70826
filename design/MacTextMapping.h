#pragma once
#include <QList>
#include <QString>

namespace tollvane {

// The one table of texts that name a Mac key or a Mac-only place, with what Linux shows instead. Key glyphs
// are mapped in every language; place names only in English texts (a translation names its own places).
// Log lines and stored keys never go through it.
struct MacTextMapping {
    enum class Kind {
        modifier, // a modifier key glyph; runs of them become "Ctrl+Alt+Shift+<key>"
        key, // a key glyph, mapped where it follows a modifier
        phrase, // an English phrase naming a Mac place or key
    };
    struct Entry {
        QString mac;
        QString linuxText;
        Kind kind;
    };

    static const QList<Entry>& table();
    // `english` is true when the text is English (an English default or an English table).
    static QString apply(const QString& text, bool english = true);
    // The Linux name of one key glyph ("⌘" gives "Ctrl"), or the glyph itself when it is not a Mac glyph.
    static QString keyName(const QString& glyph);
};

} // namespace tollvane
