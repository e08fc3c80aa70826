#pragma once
#include "diagnostics/MarrowbeckLog.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/crypto/SecureBytes.h"
#include "testing/TestEnv.h"
#include "vault/VaultChangeSequence.h"
#include "vault/tests/VaultFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <mutex>
#include <ostream>
#include <unistd.h>

// Readable texts in test messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace tollvane::test {

// Failure reports as the error reporter logs them ("[vault.<code>] <message>"), read back from the log's echo.
class ReportLog {
public:
    struct Report {
        QString code;
        QString message;
    };

    ReportLog()
    {
        MarrowbeckLog::setSystemLogEcho([this](const QString& line) {
            static const QRegularExpression pattern(QStringLiteral("^\\[vault\\.([a-z0-9_]+)\\] (.*)$"));
            const auto match = pattern.match(line);
            if (!match.hasMatch())
                return;
            std::lock_guard lock(m_mutex);
            m_reports.push_back({match.captured(1), match.captured(2)});
        });
    }
    ~ReportLog() { MarrowbeckLog::setSystemLogEcho({}); }

    std::vector<Report> all()
    {
        MarrowbeckLog::flush();
        std::lock_guard lock(m_mutex);
        return m_reports;
    }
    QStringList codes()
    {
        QStringList out;
        for (const Report& r : all())
            out << r.code;
        return out;
    }
    QStringList messages()
    {
        QStringList out;
        for (const Report& r : all())
            out << r.message;
        return out;
    }
    void clear()
    {
        MarrowbeckLog::flush();
        std::lock_guard lock(m_mutex);
        m_reports.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<Report> m_reports;
};

inline SecureBytes vaultKey(char fill = 9)
{
    return SecureBytes(QByteArray(32, fill));
}

// A vault in a fresh folder, installed as the session's active vault root, plain until asked otherwise.
struct NotesVault : FixtureVault {
    using FixtureVault::write;

    NotesVault()
    {
        vaultcrypto::VaultCryptoSession::reset();
        const QString r = root;
        vaultcrypto::VaultCryptoSession::setActiveRootProvider([r]() -> std::optional<QString> { return r; });
    }
    ~NotesVault() { vaultcrypto::VaultCryptoSession::reset(); }

    void unlock(char fill = 9) const { vaultcrypto::VaultCryptoSession::unlock(vaultKey(fill), root); }
    void lock() const { vaultcrypto::VaultCryptoSession::setCurrent(vaultcrypto::VaultLockState::locked()); }

    QString write(const QString& relative, const QString& text) const { return write(relative, text.toUtf8()); }

    QByteArray bytes(const QString& relative) const
    {
        QFile f(path(relative));
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray("<missing>");
        return f.readAll();
    }
    QString text(const QString& relative) const { return QString::fromUtf8(bytes(relative)); }
    bool exists(const QString& relative) const { return QFileInfo::exists(path(relative)); }
    // The plaintext of a sealed file of this vault.
    QString opened(const QString& relative, char fill = 9) const
    {
        auto plain = vaultcrypto::VaultCryptoEnvelope::open(bytes(relative), vaultKey(fill));
        return plain.isOk() ? QString::fromUtf8(plain.value()) : QStringLiteral("<does not open>");
    }
    bool isSealedFile(const QString& relative) const { return bytes(relative).startsWith("QUON"); }

    // Every file below the root, hidden ones included, as sorted relative paths.
    QStringList files() const
    {
        QStringList out;
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(root).relativeFilePath(it.next());
        out.sort();
        return out;
    }
};

} // namespace tollvane::test
