#include "window/notetools/AttachmentOpenGate.h"
#include "design/L10n.h"
#include "services/ShellLog.h"
#include "window/notechrome/LibraryCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace tollvane {

const QStringList& AttachmentOpenGate::runnableExtensions()
{
    static const QStringList e{QStringLiteral("sh"), QStringLiteral("bash"), QStringLiteral("zsh"),
        QStringLiteral("csh"), QStringLiteral("ksh"), QStringLiteral("fish"), QStringLiteral("py"),
        QStringLiteral("pl"), QStringLiteral("rb"), QStringLiteral("php"), QStringLiteral("js"), QStringLiteral("jar"),
        QStringLiteral("run"), QStringLiteral("bin"), QStringLiteral("appimage"), QStringLiteral("exe"),
        QStringLiteral("msi"), QStringLiteral("bat"), QStringLiteral("cmd"), QStringLiteral("com"),
        QStringLiteral("ps1"), QStringLiteral("vbs"), QStringLiteral("deb"), QStringLiteral("rpm"),
        QStringLiteral("flatpakref"), QStringLiteral("snap"), QStringLiteral("elf"), QStringLiteral("so"),
        QStringLiteral("out"), QStringLiteral("command"), QStringLiteral("tcl"), QStringLiteral("lua")};
    return e;
}

AttachmentOpenGate::Decision AttachmentOpenGate::decide(const QString& path, const std::optional<QString>& vaultRoot)
{
    if (!vaultRoot)
        return {Verdict::refuse, QStringLiteral("no vault")};
    const QFileInfo info(path);
    const QString folder = QDir(*vaultRoot).canonicalPath() + QStringLiteral("/attachments/");
    const QString real = info.canonicalFilePath();
    if (real.isEmpty() || !real.startsWith(folder))
        return {Verdict::refuse, QStringLiteral("outside the attachments folder")};
    if (!QFileInfo(real).isFile())
        return {Verdict::refuse, QStringLiteral("not a regular file")};
    const QString ext = QFileInfo(real).suffix().toLower();
    if (ext == u"desktop" || ext == u"directory")
        return {Verdict::refuse, QStringLiteral("desktop entry")};
    QFile f(real);
    QByteArray head;
    if (f.open(QIODevice::ReadOnly))
        head = f.read(512);
    if (head.startsWith("[Desktop Entry]") || head.contains("\n[Desktop Entry]"))
        return {Verdict::refuse, QStringLiteral("desktop entry")};
    if (head.startsWith("\x7F" "ELF") || head.startsWith("MZ") || head.startsWith("\xCA\xFE\xBA\xBE")
        || head.startsWith("\xFE\xED\xFA") || head.startsWith("\xCF\xFA\xED\xFE"))
        return {Verdict::confirm, QStringLiteral("program")};
    if (head.startsWith("#!"))
        return {Verdict::confirm, QStringLiteral("script")};
    if (runnableExtensions().contains(ext))
        return {Verdict::confirm, QStringLiteral("runnable type .") + ext};
    if (QFileInfo(real).permissions() & (QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther))
        return {Verdict::confirm, QStringLiteral("executable file")};
    return {Verdict::open, {}};
}

QString AttachmentOpenGate::confirmTitle(const QString& name)
{
    return L10n::format(LibraryCopy::text("library.attachment.run_confirm_title", "Open “%@”?"), {name});
}

QString AttachmentOpenGate::confirmMessage()
{
    return LibraryCopy::text("library.attachment.run_confirm_message",
        "This file can run a program on your computer. Open it only if you trust where it came from.");
}

QString AttachmentOpenGate::refusedMessage(const QString& name)
{
    return L10n::format(LibraryCopy::text("library.attachment.open_refused",
                            "“%@” was not opened: files of this kind can run programs."),
        {name});
}

bool AttachmentOpener::open(
    const QString& path, const std::optional<QString>& vaultRoot, const Confirm& confirm, const Launch& launch)
{
    const AttachmentOpenGate::Decision d = AttachmentOpenGate::decide(path, vaultRoot);
    switch (d.verdict) {
    case AttachmentOpenGate::Verdict::refuse:
        ShellLog::write(QStringLiteral("attachment open refused (%1): %2").arg(d.reason, QFileInfo(path).fileName()));
        return false;
    case AttachmentOpenGate::Verdict::confirm:
        if (!confirm || !confirm(d))
            return false;
        break;
    case AttachmentOpenGate::Verdict::open:
        break;
    }
    return launch && launch(QFileInfo(path).canonicalFilePath());
}

bool AttachmentOpener::xdgOpen(const QString& path)
{
    // One argument, no shell; the path is canonical and absolute, so it never reads as an option.
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    return QProcess::startDetached(QStringLiteral("xdg-open"), {path});
}

} // namespace tollvane
