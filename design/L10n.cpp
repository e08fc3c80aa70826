#include "design/L10n.h"

#include "design/MacTextMapping.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMap>
#include <memory>
#include <mutex>
#include <optional>

namespace tollvane {

namespace {

// ---- placeholders

enum class Slot { text, integer };

struct Placeholder {
    qsizetype start = 0;
    qsizetype length = 0;
    int position = 0; // 1-based argument slot; 0 for "%%"
    Slot kind = Slot::text;
    bool percent = false; // "%%"
    bool known = true; // false for any other %-sequence
    bool positional = false;
};

// Reads the %-sequence at `at`. Only the forms the call sites use are known; anything else (flags, widths,
// "%s", "%n", a trailing "%") is unknown.
Placeholder readPlaceholder(const QString& s, qsizetype at, int& nextSequential)
{
    Placeholder p;
    p.start = at;
    qsizetype i = at + 1;
    if (i < s.size() && s[i] == QLatin1Char('%')) {
        p.percent = true;
        p.length = 2;
        return p;
    }
    qsizetype digitsEnd = i;
    while (digitsEnd < s.size() && s[digitsEnd].isDigit() && s[digitsEnd].unicode() < 128)
        ++digitsEnd;
    if (digitsEnd > i && digitsEnd < s.size() && s[digitsEnd] == QLatin1Char('$')) {
        p.positional = true;
        p.position = s.mid(i, digitsEnd - i).toInt();
        i = digitsEnd + 1;
    }
    if (i < s.size() && (s[i] == QLatin1Char('@') || s[i] == QLatin1Char('d'))) {
        p.kind = s[i] == QLatin1Char('@') ? Slot::text : Slot::integer;
        p.length = i + 1 - at;
        if (!p.positional)
            p.position = nextSequential++;
        p.known = p.position > 0;
        return p;
    }
    p.known = false;
    p.length = 1;
    return p;
}

struct Signature {
    QMap<int, Slot> argSlots;
    bool wellFormed = true;
};

Signature signatureOf(const QString& s)
{
    Signature sig;
    int sequential = 1;
    bool sawPositional = false, sawSequential = false;
    for (qsizetype i = 0; i < s.size();) {
        if (s[i] != QLatin1Char('%')) {
            ++i;
            continue;
        }
        const Placeholder p = readPlaceholder(s, i, sequential);
        i += p.length;
        if (p.percent)
            continue;
        if (!p.known) {
            sig.wellFormed = false;
            continue;
        }
        (p.positional ? sawPositional : sawSequential) = true;
        if (auto it = sig.argSlots.constFind(p.position); it != sig.argSlots.constEnd() && *it != p.kind)
            sig.wellFormed = false; // one slot read as two kinds
        sig.argSlots.insert(p.position, p.kind);
    }
    if (sawPositional && sawSequential)
        sig.wellFormed = false;
    return sig;
}

// ---- language folders

// One opened language folder. Parsed tables, absences included, are kept for the process.
class LanguageFolder {
public:
    explicit LanguageFolder(QString path)
        : m_path(std::move(path))
    {
    }

    QString value(const QString& table, const QString& key)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_tables.find(table);
        if (it == m_tables.end())
            it = m_tables.insert(table, load(table));
        if (!*it)
            return QString();
        return (*it)->value(key);
    }

private:
    std::optional<QHash<QString, QString>> load(const QString& table) const
    {
        QFile file(QDir(m_path).filePath(table + QStringLiteral(".json")));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
        if (!doc.isObject())
            return std::nullopt;
        QHash<QString, QString> entries;
        const QJsonObject object = doc.object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.value().isString())
                entries.insert(it.key(), it.value().toString());
        }
        return entries;
    }

    QString m_path;
    std::mutex m_mutex;
    QHash<QString, std::optional<QHash<QString, QString>>> m_tables;
};

using FolderPtr = std::shared_ptr<LanguageFolder>;

struct Hooks {
    std::mutex mutex;
    QString bundlePath;
    std::function<QString()> appLanguage;
    std::function<QString(const QString&)> languageSelection;
    std::function<QString()> systemLanguageCode;
    std::function<QStringList()> preferredLanguages;
};

Hooks& hooks()
{
    static auto* h = new Hooks;
    return *h;
}

struct Cache {
    std::mutex lock; // guards everything below; never held while calling back into L10n
    std::optional<QString> bundlePath;
    QHash<QString, FolderPtr> folders; // null pointer: the language has no folder
    std::optional<QString> bundleLanguage; // the bundle's own localization, chosen once per bundle path
};

Cache& cache()
{
    static auto* c = new Cache;
    return *c;
}

QString bundlePath()
{
    std::lock_guard lock(hooks().mutex);
    return hooks().bundlePath;
}

QString primarySubtag(const QString& code)
{
    return code.section(QLatin1Char('-'), 0, 0).toLower();
}

// Under cache().lock: empties the cache when the bundle moved.
void checkBundle(Cache& c, const QString& path)
{
    if (!c.bundlePath || *c.bundlePath != path) {
        c.folders.clear();
        c.bundleLanguage.reset();
        c.bundlePath = path;
    }
}

FolderPtr resolvedFolder(const QString& code)
{
    const QString path = bundlePath();
    Cache& c = cache();
    std::lock_guard lock(c.lock);
    checkBundle(c, path);
    if (auto it = c.folders.constFind(code); it != c.folders.constEnd())
        return *it;
    FolderPtr folder;
    // A code is a folder name, never a path.
    if (!path.isEmpty() && !code.isEmpty() && !code.contains(QLatin1Char('/')) && code != QLatin1String(".")
        && code != QLatin1String("..")) {
        const QString dir = QDir(path).filePath(code);
        if (QFileInfo(dir).isDir())
            folder = std::make_shared<LanguageFolder>(dir);
    }
    c.folders.insert(code, folder);
    return folder;
}

QStringList preferredLanguages()
{
    std::function<QStringList()> source;
    {
        std::lock_guard lock(hooks().mutex);
        source = hooks().preferredLanguages;
    }
    return source ? source() : QLocale::system().uiLanguages();
}

// The bundle's own pick among its folders for the preferred languages, as the platform bundle does: the
// first preferred language with a folder of the same code, a leading part of it, or the same language; English,
// which needs no folder, as soon as it comes up.
QString pickBundleLanguage(const QString& path, const QStringList& preferred)
{
    const QStringList folders
        = path.isEmpty() ? QStringList() : QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (QString tag : preferred) {
        tag.replace(QLatin1Char('_'), QLatin1Char('-'));
        if (primarySubtag(tag) == QLatin1String("en"))
            return QStringLiteral("en");
        for (QString prefix = tag; !prefix.isEmpty(); prefix = prefix.section(QLatin1Char('-'), 0, -2)) {
            for (const QString& f : folders) {
                if (f.compare(prefix, Qt::CaseInsensitive) == 0)
                    return f;
            }
            if (!prefix.contains(QLatin1Char('-')))
                break;
        }
        for (const QString& f : folders) {
            if (primarySubtag(f) == primarySubtag(tag))
                return f;
        }
    }
    return QStringLiteral("en");
}

QString bundleLanguage()
{
    const QString path = bundlePath();
    {
        std::lock_guard lock(cache().lock);
        checkBundle(cache(), path);
        if (cache().bundleLanguage)
            return *cache().bundleLanguage;
    }
    const QString picked = pickBundleLanguage(path, preferredLanguages());
    std::lock_guard lock(cache().lock);
    checkBundle(cache(), path);
    if (!cache().bundleLanguage)
        cache().bundleLanguage = picked;
    return *cache().bundleLanguage;
}

// A usable translation: present, not the key itself, and with the default's placeholders.
bool usable(const QString& answer, const QString& key, const QString& defaultText)
{
    return !answer.isEmpty() && answer != key && L10n::placeholdersMatch(answer, defaultText);
}

} // namespace

QString L10n::inAppLanguage()
{
    std::function<QString()> appLanguage, systemCode;
    std::function<QString(const QString&)> select;
    {
        std::lock_guard lock(hooks().mutex);
        appLanguage = hooks().appLanguage;
        systemCode = hooks().systemLanguageCode;
        select = hooks().languageSelection;
    }
    if (appLanguage) {
        const QString stored = appLanguage().trimmed();
        if (!stored.isEmpty())
            return stored;
    }
    QString system;
    if (systemCode) {
        system = systemCode();
    } else {
        const QLocale locale = QLocale::system();
        if (locale.language() != QLocale::C && locale.language() != QLocale::AnyLanguage)
            system = QLocale::languageToCode(locale.language());
    }
    if (system.isEmpty())
        system = QStringLiteral("en");
    return select ? select(system) : system;
}

QString L10n::string(const QString& key, const QString& table, const QString& defaultText)
{
    const QString language = inAppLanguage();
    if (const FolderPtr folder = resolvedFolder(language)) {
        const QString answer = folder->value(table, key);
        if (usable(answer, key, defaultText))
            return MacTextMapping::apply(answer, primarySubtag(language) == QLatin1String("en"));
    }
    const QString own = bundleLanguage();
    if (const FolderPtr folder = resolvedFolder(own)) {
        const QString answer = folder->value(table, key);
        if (usable(answer, key, defaultText))
            return MacTextMapping::apply(answer, primarySubtag(own) == QLatin1String("en"));
    }
    return MacTextMapping::apply(defaultText, true);
}

bool L10n::placeholdersMatch(const QString& translation, const QString& defaultText)
{
    const Signature t = signatureOf(translation);
    return t.wellFormed && t.argSlots == signatureOf(defaultText).argSlots;
}

QString L10n::format(const QString& pattern, const QList<Arg>& args)
{
    QString out;
    int sequential = 1;
    qsizetype last = 0;
    for (qsizetype i = 0; i < pattern.size();) {
        if (pattern[i] != QLatin1Char('%')) {
            ++i;
            continue;
        }
        const Placeholder p = readPlaceholder(pattern, i, sequential);
        i += p.length;
        if (!p.percent && (!p.known || p.position > args.size()))
            continue; // left as written
        out += QStringView(pattern).mid(last, p.start - last);
        last = i;
        if (p.percent) {
            out += QLatin1Char('%');
            continue;
        }
        const Arg& arg = args[p.position - 1];
        if (const auto* n = std::get_if<qint64>(&arg))
            out += QString::number(*n);
        else
            out += std::get<QString>(arg);
    }
    out += QStringView(pattern).mid(last);
    return out;
}

void L10n::setBundlePath(const QString& path)
{
    {
        std::lock_guard lock(hooks().mutex);
        hooks().bundlePath = path;
    }
    std::lock_guard lock(cache().lock);
    checkBundle(cache(), path);
}

void L10n::setAppLanguageSource(std::function<QString()> source)
{
    std::lock_guard lock(hooks().mutex);
    hooks().appLanguage = std::move(source);
}

void L10n::setLanguageSelection(std::function<QString(const QString&)> select)
{
    std::lock_guard lock(hooks().mutex);
    hooks().languageSelection = std::move(select);
}

void L10n::setSystemLanguageCode(std::function<QString()> source)
{
    std::lock_guard lock(hooks().mutex);
    hooks().systemLanguageCode = std::move(source);
}

void L10n::setPreferredLanguages(std::function<QStringList()> source)
{
    std::lock_guard lock(hooks().mutex);
    hooks().preferredLanguages = std::move(source);
}

} // namespace tollvane
