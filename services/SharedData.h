#pragma once
#include "foundation/Result.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace tollvane {

// A text resource shipped with the program, under "shared/" of its resources.
struct SharedResource {
    QString subdirectory; // "shared/prompts"
    QString name;
    QString ext; // without the dot
    QString label() const { return subdirectory + u'/' + name + u'.' + ext; }
};

// Reads the program's text resources: prompts, few-shot examples, the built-in glossary. Stateless and
// callable from any thread; reads block on the caller's thread and nothing is cached.
struct SharedData {
    // The resource's text, with one trailing line feed removed. A resource found in no candidate folder, or
    // unreadable, or not UTF-8, is a defect of the build: the program stops with a message saying which.
    static QString loadText(const QString& name, const QString& ext, const QString& subdirectory);
    // The built-in glossary's terms in file order: non-empty lines, untrimmed.
    static QStringList glossaryBuiltinTerms();

    // Every resource the program reads. Each must be compiled into the program (services/resources/shared.qrc);
    // the tests check that, so a build cannot ship without one. Add a resource here with its loader.
    static const QList<SharedResource>& bundled();

    // Where resources are looked for, in order, without repeats: the resources compiled into the program,
    // the running executable's folder, the working folder.
    static QStringList resourceRootCandidates();

    // The first of `roots` that holds the resource; else the "missing" message.
    static Result<QString, QString> locate(const SharedResource& resource, const QStringList& roots);
    // The file's text as UTF-8 with one trailing line feed removed; else the "unreadable" message.
    static Result<QString, QString> readText(const QString& path, const QString& label);
    static QStringList parseGlossary(const QString& text);
};

} // namespace tollvane
