#include "vault/notes/tests/SaveCrash.h"

#include "packages/TollvaneVaultCrypto/SealedSidecar.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"
#include "platform/crypto/SecureBytes.h"
#include "vault/VaultFrontmatter.h"
#include "vault/VaultNote.h"
#include "vault/notes/NoteEditWrite.h"
#include "vault/notes/NoteFileSystem.h"
#include "vault/notes/VaultWriter.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace tollvane::savecrash {

namespace {

constexpr int kNotes = 4;
const QString kDay = QStringLiteral("2025-01-01");

SecureBytes crashKey()
{
    return SecureBytes(QByteArray(32, 5));
}

void install(const Options& options)
{
    vaultcrypto::VaultCryptoSession::reset();
    const QString root = options.vaultRoot;
    vaultcrypto::VaultCryptoSession::setActiveRootProvider([root]() -> std::optional<QString> { return root; });
    if (options.sealed)
        vaultcrypto::VaultCryptoSession::unlock(crashKey(), root);
}

vaultcrypto::VaultLockState state(const Options& options)
{
    return options.sealed ? vaultcrypto::VaultLockState::unlocked(crashKey())
                          : vaultcrypto::VaultLockState::plaintext();
}

QString filler(const QString& tag, qint64 version, int lines)
{
    QString out;
    for (int i = 0; i < lines; ++i)
        out += QStringLiteral("line %1 of %2 at version %3: the quick brown fox jumps over the lazy dog\n")
                   .arg(i)
                   .arg(tag)
                   .arg(version);
    return out;
}

QString noteBody(int k, qint64 version)
{
    return QStringLiteral("version=%1\n").arg(version) + filler(QStringLiteral("note-%1").arg(k), version, 600)
        + QStringLiteral("end=%1").arg(version);
}

QString noteText(int k, qint64 version)
{
    return QStringLiteral("---\ntitle: \"note-%1\"\n---\n\n").arg(k) + noteBody(k, version) + QLatin1Char('\n');
}

QString guardedBody(qint64 version)
{
    return QStringLiteral("version=%1\n").arg(version) + filler(QStringLiteral("guarded"), version, 300)
        + QStringLiteral("end=%1").arg(version);
}

QString captureBody(qint64 version)
{
    return QStringLiteral("version=%1\n").arg(version) + filler(QStringLiteral("capture"), version, 10)
        + QStringLiteral("end=%1").arg(version);
}

QByteArray attachmentBytes(qint64 version)
{
    return QStringLiteral("version=%1\n").arg(version).toUtf8() + filler(QStringLiteral("file"), version, 40).toUtf8();
}

std::optional<qint64> versionOf(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("version=(\\d+)\\n"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLongLong();
}

QString notePath(const Options& o, int k)
{
    return o.vaultRoot + QStringLiteral("/notes/note-%1.md").arg(k);
}

QString guardedPath(const Options& o)
{
    return o.vaultRoot + QStringLiteral("/guarded/g.md");
}

std::optional<QString> readText(const QString& path, const Options& o)
{
    return vaultcrypto::VaultFileIO::readNoteString(path, state(o));
}

} // namespace

void runChild(const Options& options, qint64 firstVersion)
{
    install(options);
    std::optional<QString> lastSeen;
    if (const auto text = readText(guardedPath(options), options))
        lastSeen = VaultLibrary::body(*text);
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    for (qint64 v = firstVersion;; ++v) {
        const int k = int(v % kNotes);
        VaultWriter::writeEditedNote(noteText(k, v), notePath(options, k), QStringLiteral("note_edit_write_failed"));
        if (v % 3 == 0) {
            VaultNote note;
            note.title = QStringLiteral("capture");
            note.folder = QStringLiteral("dictations");
            note.body = captureBody(v);
            VaultWriter::writeLocal(
                note, options.vaultRoot, QStringLiteral("2025-01-01T10:00:00Z"), QStringLiteral("100000"));
        }
        if (v % 4 == 1)
            VaultWriter::appendToDailyNote(
                options.vaultRoot, kDay, QStringLiteral("10:00"), QStringLiteral("entry %1").arg(v), QString());
        if (v % 5 == 2)
            VaultWriter::writeAttachment(attachmentBytes(v), QStringLiteral("file.bin"), options.vaultRoot);
        if (v % 6 == 3) {
            const QString body = guardedBody(v);
            const auto outcome = NoteEditWrite::write(body, QStringLiteral("Guarded"), {}, guardedPath(options),
                guardedPath(options), options.vaultRoot, lastSeen);
            if (outcome == NoteEditWrite::Outcome::written)
                lastSeen = body;
        }
    }
}

void prepareVault(const Options& options)
{
    install(options);
    QDir().mkpath(options.vaultRoot + QStringLiteral("/notes"));
    QDir().mkpath(options.vaultRoot + QStringLiteral("/guarded"));
    for (int k = 0; k < kNotes; ++k)
        VaultWriter::writeEditedNote(noteText(k, 0), notePath(options, k), QStringLiteral("note_edit_write_failed"));
    VaultWriter::writeEditedNote(
        QStringLiteral("---\ntitle: \"Guarded\"\n---\n\n") + guardedBody(0) + QLatin1Char('\n'), guardedPath(options),
        QStringLiteral("note_edit_write_failed"));
}

QString verifyAndTrim(const Options& o, qint64 firstVersion, Ledger& ledger, int* rewritten)
{
    install(o);
    const QString root = o.vaultRoot;
    const auto fail = [](const QString& what) { return what; };
    int fresh = 0;
    // The text before the round, or one the child wrote in it: never an older one, never one from nowhere.
    const auto oldOrNew = [&](const QString& key, qint64 version) {
        const qint64 before = ledger.versions.value(key, 0);
        if (version != before && version < firstVersion)
            return false;
        fresh += version >= firstVersion ? 1 : 0;
        ledger.versions[key] = version;
        return true;
    };

    for (int k = 0; k < kNotes; ++k) {
        const auto text = readText(notePath(o, k), o);
        if (!text)
            return fail(QStringLiteral("note-%1 cannot be read").arg(k));
        const auto v = versionOf(*text);
        if (!v || *text != noteText(k, *v))
            return fail(QStringLiteral("note-%1 is not one whole version").arg(k));
        if (!oldOrNew(QStringLiteral("note-%1").arg(k), *v))
            return fail(QStringLiteral("note-%1 holds neither its old text nor a new one").arg(k));
        const QString other = vaultcrypto::VaultNoteFile::destination(notePath(o, k), !o.sealed);
        if (QFileInfo::exists(other))
            return fail(QStringLiteral("note-%1 has both twins").arg(k));
    }
    const auto guarded = readText(guardedPath(o), o);
    if (!guarded)
        return fail(QStringLiteral("the guarded note cannot be read"));
    {
        const QString body = VaultLibrary::body(*guarded);
        const auto v = versionOf(body);
        if (!v || body != guardedBody(*v) || !guarded->startsWith(QStringLiteral("---\ntitle: \"Guarded\"\n")))
            return fail(QStringLiteral("the guarded note is not one whole version"));
        if (!oldOrNew(QStringLiteral("guarded"), *v))
            return fail(QStringLiteral("the guarded note holds neither its old text nor a new one"));
    }

    const QString day = root + QStringLiteral("/journal/") + kDay + QStringLiteral(".md");
    if (vaultcrypto::VaultFileIO::noteExists(day)) {
        const auto text = readText(day, o);
        const QString header = QStringLiteral("---\ntitle: \"") + kDay
            + QStringLiteral("\"\ntype: daily\nsource: marrowbeck\n---\n\n# ") + kDay + QLatin1Char('\n');
        if (!text || !text->startsWith(header) || !text->endsWith(QLatin1Char('\n')))
            return fail(QStringLiteral("the daily note is not whole"));
        static const QRegularExpression entry(QStringLiteral("^- 10:00 \\[\\[entry \\d+\\]\\]$"));
        const QStringList lines = text->mid(header.size()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            if (!entry.match(line).hasMatch())
                return fail(QStringLiteral("the daily note holds a broken entry: ") + line);
        }
    }

    const auto checkFolder = [&](const QString& folder, const std::function<QString(const QString& path)>& check) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System);
        while (it.hasNext()) {
            const QString path = it.next();
            if (NoteFileSystem::isTemporaryName(it.fileName()))
                continue;
            const QString problem = check(path);
            if (!problem.isEmpty())
                return problem;
        }
        return QString();
    };
    QString problem = checkFolder(root + QStringLiteral("/dictations"), [&](const QString& path) {
        const auto text = readText(path, o);
        const QString body = text ? VaultLibrary::body(*text) : QString();
        const auto v = versionOf(body);
        return v && body == captureBody(*v) ? QString() : QStringLiteral("a capture is not whole: ") + path;
    });
    if (!problem.isEmpty())
        return problem;
    problem = checkFolder(root + QStringLiteral("/attachments"), [&](const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return QStringLiteral("an attachment cannot be read");
        const auto bytes = vaultcrypto::SealedSidecar::openBlob(f.readAll(), state(o));
        const auto v = bytes ? versionOf(QString::fromUtf8(*bytes)) : std::nullopt;
        return v && *bytes == attachmentBytes(*v) ? QString() : QStringLiteral("an attachment is not whole: ") + path;
    });
    if (!problem.isEmpty())
        return problem;
    problem = checkFolder(root + QStringLiteral("/.tollvane/versions/guarded"), [&](const QString& path) {
        const auto text = readText(path, o);
        const QString body = text ? VaultLibrary::body(*text) : QString();
        const auto v = versionOf(body);
        return v && body == guardedBody(*v) ? QString() : QStringLiteral("a version is not whole: ") + path;
    });
    if (!problem.isEmpty())
        return problem;

    // What a later run's launch sweep leaves must be known files only.
    VaultWriter::removeStaleTemporaryFiles(root);
    static const QRegularExpression known(QStringLiteral(
        "^(notes/note-\\d\\.(md|mdlock)|guarded/g\\.(md|mdlock)|dictations/capture( 100000( \\d+)?)?\\.(md|mdlock)"
        "|journal/2025-01-01\\.(md|mdlock)|attachments/file( \\d+)?\\.bin"
        "|\\.tollvane/versions/guarded/g\\.\\d{8}-\\d{6}\\.(md|mdlock))$"));
    QDirIterator all(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (all.hasNext()) {
        const QString relative = QDir(root).relativeFilePath(all.next());
        if (!known.match(relative).hasMatch())
            return fail(QStringLiteral("a file no run cleans up: ") + relative);
    }

    QDir(root + QStringLiteral("/dictations")).removeRecursively();
    QDir(root + QStringLiteral("/attachments")).removeRecursively();
    QDir(root + QStringLiteral("/journal")).removeRecursively();
    if (rewritten)
        *rewritten = fresh;
    return QString();
}

RoundResult killRound(
    const QString& childExecutable, const Options& options, int delayMs, qint64 firstVersion, Ledger& ledger)
{
    RoundResult result;
    QProcess child;
    child.setProgram(childExecutable);
    child.setArguments({options.vaultRoot, QString::number(firstVersion),
        options.sealed ? QStringLiteral("sealed") : QStringLiteral("plain")});
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start();
    if (!child.waitForStarted(10000)) {
        result.problem = QStringLiteral("the child did not start");
        return result;
    }
    while (!child.canReadLine()) {
        if (!child.waitForReadyRead(10000)) {
            result.problem = QStringLiteral("the child never became ready");
            child.kill();
            child.waitForFinished();
            return result;
        }
    }
    QThread::msleep(ulong(delayMs));
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished(10000);
    if (child.exitStatus() != QProcess::CrashExit) {
        result.problem = QStringLiteral("the child ended by itself");
        return result;
    }
    QDirIterator it(options.vaultRoot, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (NoteFileSystem::isTemporaryName(it.fileName()))
            ++result.leftovers;
    }
    result.problem = verifyAndTrim(options, firstVersion, ledger, &result.rewritten);
    return result;
}

} // namespace tollvane::savecrash
