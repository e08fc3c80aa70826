#include "vault/GlossaryVocabulary.h"
#include "foundation/TextChars.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <algorithm>

namespace tollvane {

namespace {

struct Box {
    QMutex lock;
    std::optional<QString> rootPath;
    QList<GlossaryVocabulary::Document> docs;
    GlossaryVocabulary::Maker make; // docs not made yet
};

Box& box()
{
    static Box shared;
    return shared;
}


void sortByLowerThenExact(QStringList& list)
{
    std::sort(list.begin(), list.end(), [](const QString& a, const QString& b) {
        const QString la = a.toLower();
        const QString lb = b.toLower();
        if (la != lb)
            return la < lb;
        return a < b;
    });
}

} // namespace

QString GlossaryVocabulary::normalized(const QString& path)
{
    QString out = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (out.size() > 1 && out.endsWith(QLatin1Char('/')))
        out.chop(1);
    return out;
}

void GlossaryVocabulary::publish(const QString& rootPath, const QList<Document>& docs)
{
    const QString root = normalized(rootPath);
    Box& b = box();
    QMutexLocker locker(&b.lock);
    b.rootPath = root;
    b.docs = docs;
    b.make = nullptr;
}

GlossaryVocabulary::Maker GlossaryVocabulary::publishLazily(const QString& rootPath, Maker make)
{
    const QString root = normalized(rootPath);
    Box& b = box();
    QMutexLocker locker(&b.lock);
    b.rootPath = root;
    b.docs.clear();
    return std::exchange(b.make, std::move(make));
}

std::optional<QList<GlossaryVocabulary::Document>> GlossaryVocabulary::documents(const QString& vaultRootPath)
{
    const QString root = normalized(vaultRootPath);
    Box& b = box();
    QMutexLocker locker(&b.lock);
    if (!b.rootPath || *b.rootPath != root)
        return std::nullopt;
    if (b.make)
        b.docs = std::exchange(b.make, nullptr)();
    return b.docs;
}

void GlossaryVocabulary::clear()
{
    Box& b = box();
    QMutexLocker locker(&b.lock);
    b.rootPath.reset();
    b.docs.clear();
    b.make = nullptr;
}

GlossaryVocabulary::Terms GlossaryVocabulary::derive(const QList<Document>& docs, const QString& rootPath)
{
    Terms terms;
    QSet<QString> peopleSeen, projectsSeen, tagSet;
    for (const Document& doc : docs) {
        const QString topFolder = doc.folder.section(QLatin1Char('/'), 0, 0);
        if (topFolder.compare(QLatin1String("conversations"), Qt::CaseInsensitive) != 0) {
            for (const QString& person : doc.people) {
                const QString name = trimSpacesAndTabs(person);
                if (name.isEmpty() || peopleSeen.contains(name.toLower()))
                    continue;
                peopleSeen.insert(name.toLower());
                terms.people.append(name);
            }
        }
        for (const QString& tag : doc.tags) {
            const QString t = trimSpacesAndTabs(tag).toLower();
            if (!t.isEmpty())
                tagSet.insert(t);
        }
        if (doc.folder.compare(QLatin1String("projects"), Qt::CaseInsensitive) == 0) {
            QString project = doc.filenameStem;
            if (project.endsWith(QLatin1String(".md")))
                project.chop(3);
            if (!projectsSeen.contains(project.toLower())) {
                projectsSeen.insert(project.toLower());
                terms.projects.append(project);
            }
        }
    }
    terms.tags = QStringList(tagSet.begin(), tagSet.end());
    sortByLowerThenExact(terms.people);
    sortByLowerThenExact(terms.projects);
    sortByLowerThenExact(terms.tags);
    return terms;
}

} // namespace tollvane
