#pragma once
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

namespace tollvane::test {

// The frontmatter of a note as a YAML library reads it (Debian's PyYAML in a child process), as JSON; an empty
// object when it does not parse.
inline QJsonObject yamlFrontmatter(const QString& note)
{
    QProcess python;
    python.start("/usr/bin/python3",
        {"-c",
            "import sys, json, yaml\n"
            "text = sys.stdin.read()\n"
            "block = text.split('\\n---\\n', 1)[0][4:]\n"
            "print(json.dumps(yaml.safe_load(block), default=str))"});
    python.write(note.toUtf8());
    python.closeWriteChannel();
    if (!python.waitForFinished(20000) || python.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

} // namespace tollvane::test
