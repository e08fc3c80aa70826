#include "packages/KlavonKit/KlavonContainer/KlavonArchive.h"

#include "packages/KlavonKit/KlavonContainer/TarContainerReader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zstd.h>

namespace klavon {

namespace {

using Status = tollvane::Result<void, KlavonFailure>;

// A file descriptor closed when it goes, close errors ignored.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

struct DStreamFree {
    void operator()(ZSTD_DStream* stream) const { ZSTD_freeDStream(stream); }
};

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

int openForReading(const QString& path)
{
    int fd;
    do
        fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

ssize_t readSome(int fd, void* buffer, std::size_t size)
{
    ssize_t got;
    do
        got = ::read(fd, buffer, size);
    while (got < 0 && errno == EINTR);
    return got;
}

KlavonError zstdError(std::size_t code)
{
    return KlavonError::archive(QStringLiteral("zstd: %1").arg(QString::fromLatin1(ZSTD_getErrorName(code))));
}

bool exists(const QString& path)
{
    struct stat info { };
    return ::lstat(native(path).constData(), &info) == 0;
}

// Streams the archive through zstd and the tar reader into the open partial file.
tollvane::Result<QString, KlavonFailure> stream(const QString& archive, int partial, const QString& partialPath)
{
    using R = tollvane::Result<QString, KlavonFailure>;
    const Descriptor input(openForReading(archive));
    if (input.get() < 0)
        return R::failure(FileSystemError::fromErrno(QStringLiteral("open"), archive));
    TarContainerReader reader(partial, partialPath);

    const std::unique_ptr<ZSTD_DStream, DStreamFree> zstd(ZSTD_createDStream());
    if (!zstd)
        return R::failure(KlavonError::archive(QStringLiteral("zstd: cannot allocate stream")));
    const std::size_t init = ZSTD_initDStream(zstd.get());
    if (ZSTD_isError(init))
        return R::failure(zstdError(init));

    std::vector<std::uint8_t> in(ZSTD_DStreamInSize());
    std::vector<std::uint8_t> out(ZSTD_DStreamOutSize());
    bool first = true;
    std::size_t last = init;
    for (;;) {
        const ssize_t got = readSome(input.get(), in.data(), in.size());
        if (got < 0)
            return R::failure(FileSystemError::fromErrno(QStringLiteral("read"), archive));
        if (got == 0) {
            if (first)
                return R::failure(KlavonError::archive(QStringLiteral("empty archive")));
            break;
        }
        first = false;
        ZSTD_inBuffer source {in.data(), std::size_t(got), 0};
        bool full;
        do {
            ZSTD_outBuffer target {out.data(), out.size(), 0};
            last = ZSTD_decompressStream(zstd.get(), &target, &source);
            if (ZSTD_isError(last))
                return R::failure(zstdError(last));
            if (target.pos > 0) {
                const Status fed = reader.feed(out.data(), std::int64_t(target.pos));
                if (!fed)
                    return R::failure(fed.error());
            }
            full = target.pos == target.size;
        } while (source.pos < source.size || full);
    }
    if (last != 0)
        return R::failure(KlavonError::archive(QStringLiteral("zstd stream ends early (truncated archive)")));
    return reader.finish();
}

} // namespace

KlavonOutcome<bool> KlavonArchive::isZstd(const QString& file)
{
    using R = KlavonOutcome<bool>;
    const Descriptor fd(openForReading(file));
    if (fd.get() < 0)
        return R::failure(FileSystemError::fromErrno(QStringLiteral("open"), file));
    std::uint8_t magic[4] = {};
    std::size_t have = 0;
    while (have < sizeof magic) {
        const ssize_t got = readSome(fd.get(), magic + have, sizeof magic - have);
        if (got < 0)
            return R::failure(FileSystemError::fromErrno(QStringLiteral("read"), file));
        if (got == 0)
            break;
        have += std::size_t(got);
    }
    return R::ok(have == 4 && magic[0] == 0x28 && magic[1] == 0xB5 && magic[2] == 0x2F && magic[3] == 0xFD);
}

KlavonOutcome<QString> KlavonArchive::sha256OfFile(const QString& file)
{
    using R = KlavonOutcome<QString>;
    const Descriptor fd(openForReading(file));
    if (fd.get() < 0)
        return R::failure(FileSystemError::fromErrno(QStringLiteral("open"), file));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> buffer(std::size_t(1) << 20);
    for (;;) {
        const ssize_t got = readSome(fd.get(), buffer.data(), buffer.size());
        if (got < 0)
            return R::failure(FileSystemError::fromErrno(QStringLiteral("read"), file));
        if (got == 0)
            break;
        hash.addData(QByteArrayView(buffer.data(), got));
    }
    return R::ok(QString::fromLatin1(hash.result().toHex()));
}

KlavonOutcome<QString> KlavonArchive::containerURL(
    const QString& archive, const QString& folder, const std::optional<QString>& expectedSHA256)
{
    using R = KlavonOutcome<QString>;
    const auto compressed = isZstd(archive);
    if (!compressed)
        return R::failure(compressed.error());
    if (!compressed.value()) {
        if (expectedSHA256) {
            const auto actual = sha256OfFile(archive);
            if (!actual)
                return R::failure(actual.error());
            if (actual.value() != expectedSHA256->toLower())
                return R::failure(KlavonError::checksumMismatch(expectedSHA256->toLower(), actual.value()));
        }
        return R::ok(archive);
    }
    const QString final = QDir(folder).filePath(QLatin1String(containerEntryName));
    if (exists(final)) {
        if (!expectedSHA256)
            return R::ok(final);
        const auto actual = sha256OfFile(final);
        if (actual && actual.value() == expectedSHA256->toLower())
            return R::ok(final);
        // A damaged or different earlier extraction is replaced, but only by a verified one.
    }
    return extractContainer(archive, folder, expectedSHA256);
}

KlavonOutcome<QString> KlavonArchive::extractContainer(
    const QString& archive, const QString& folder, const std::optional<QString>& expectedSHA256)
{
    using R = KlavonOutcome<QString>;
    if (!QDir().mkpath(folder))
        return R::failure(
            FileSystemError {QStringLiteral("mkdir"), folder, 0, QStringLiteral("cannot create the folder")});
    const QString partialPath = QDir(folder).filePath(QLatin1String(containerEntryName) + QLatin1String(".partial"));
    const QString finalPath = QDir(folder).filePath(QLatin1String(containerEntryName));
    ::unlink(native(partialPath).constData());

    int fd;
    do
        fd = ::open(native(partialPath).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return R::failure(KlavonError::archive(QStringLiteral("cannot create %1").arg(partialPath)));

    auto fail = [&](KlavonFailure failure) {
        ::unlink(native(partialPath).constData());
        return R::failure(std::move(failure));
    };
    tollvane::Result<QString, KlavonFailure> digest = [&] {
        const Descriptor partial(fd);
        auto result = stream(archive, partial.get(), partialPath);
        // The final name must never point at bytes still in flight after a crash.
        if (result && ::fsync(partial.get()) != 0)
            return tollvane::Result<QString, KlavonFailure>::failure(
                FileSystemError::fromErrno(QStringLiteral("fsync"), partialPath));
        return result;
    }();
    if (!digest)
        return fail(digest.error());
    if (expectedSHA256) {
        const QString expected = expectedSHA256->toLower();
        if (digest.value() != expected)
            return fail(KlavonError::checksumMismatch(expected, digest.value()));
    }
    // rename replaces an existing final file in one step, so there is never a moment without one.
    if (::rename(native(partialPath).constData(), native(finalPath).constData()) != 0)
        return fail(FileSystemError::fromErrno(QStringLiteral("rename"), partialPath));
    return R::ok(finalPath);
}

} // namespace klavon
