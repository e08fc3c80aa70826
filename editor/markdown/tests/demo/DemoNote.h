#pragma once
#include <QString>

namespace tollvane::demo {

// A note with every block kind the editor styles, for the screenshot tests and the shot tool.
inline QString demoNote()
{
    return QStringLiteral("# Weekly review\n"
                          "We shipped the **restyle** pass, *tuned* `code spans` and linked [[Editor plan]].\n"
                          "## Lists\n"
                          "- A bullet item\n"
                          "1. First numbered\n"
                          "1. Second numbered\n"
                          "- [ ] A task to do\n"
                          "- [x] A task done\n"
                          "> A quote with [[Editor plan]] inside\n"
                          "---\n"
                          "```\n"
                          "let answer = 42;\n"
                          "```\n"
                          "| Name | Value |\n"
                          "|---|---|\n"
                          "| one | 1 |\n"
                          "### \n"
                          "Plain closing line.");
}

} // namespace tollvane::demo
