#include "packages/KlavonKit/KlavonContainer/KlavonContainer.h"

#include "packages/KlavonKit/KlavonContainer/KlavonHalf.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace klavon {

namespace {

using ContainerResult = KlavonResult<std::shared_ptr<const KlavonContainer>>;

// A JSON number that is a whole number inside the signed 64-bit range (1e3 counts as 1000).
std::optional<std::int64_t> integerValue(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const qint64 a = value.toInteger(0), b = value.toInteger(1);
    if (a != b)
        return std::nullopt;
    return a;
}

struct FileCloser {
    int fd;
    ~FileCloser() { ::close(fd); }
};

} // namespace

ContainerResult KlavonContainer::fromData(QByteArray data)
{
    return fromData(KlavonBytes(std::move(data)));
}

ContainerResult KlavonContainer::fromData(KlavonBytes data)
{
    const std::int64_t n = data.size();
    if (n < 8)
        return ContainerResult::failure(KlavonError::truncated(8, n));
    std::uint64_t length = 0;
    for (int i = 7; i >= 0; --i)
        length = length << 8 | data[i];
    if (length > std::uint64_t(n - 8)) {
        if (length < (std::uint64_t(1) << 62))
            return ContainerResult::failure(KlavonError::truncated(std::int64_t(length) + 8, n));
        return ContainerResult::failure(
            KlavonError::malformedHeader(QStringLiteral("header length %1 is not credible").arg(length)));
    }
    const std::int64_t headerLength = std::int64_t(length);

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()) + 8, qsizetype(headerLength)), &parseError);
    if (parseError.error != QJsonParseError::NoError || document.isNull())
        return ContainerResult::failure(KlavonError::malformedHeader(QStringLiteral("header is not JSON")));
    if (!document.isObject())
        return ContainerResult::failure(KlavonError::malformedHeader(QStringLiteral("header is not an object")));
    const QJsonObject header = document.object();

    const QJsonValue formatValue = header.value(QLatin1String("format"));
    if (!formatValue.isString())
        return ContainerResult::failure(KlavonError::wrongFormat(std::nullopt));
    if (formatValue.toString() != QLatin1String(format))
        return ContainerResult::failure(KlavonError::wrongFormat(formatValue.toString()));

    const QJsonValue indexValue = header.value(QLatin1String("index"));
    bool indexUsable = indexValue.isArray();
    const QJsonArray index = indexValue.toArray();
    for (const QJsonValue& entry : index)
        indexUsable = indexUsable && entry.isObject();
    if (!indexUsable)
        return ContainerResult::failure(KlavonError::malformedHeader(QStringLiteral("no index array")));

    std::shared_ptr<KlavonContainer> container(new KlavonContainer);
    container->m_tensors.reserve(std::size_t(index.size()));
    std::int64_t offset = 8 + headerLength;
    for (const QJsonValue& entryValue : index) {
        const QJsonObject entry = entryValue.toObject();
        const QJsonValue nameValue = entry.value(QLatin1String("n"));
        const QJsonValue kindValue = entry.value(QLatin1String("k"));
        const QJsonValue shapeValue = entry.value(QLatin1String("shape"));
        const auto byteCount = integerValue(entry.value(QLatin1String("b")));
        const QString label = nameValue.isString() ? nameValue.toString() : QStringLiteral("?");
        auto bad = [&] {
            return ContainerResult::failure(
                KlavonError::malformedHeader(QStringLiteral("bad index entry %1").arg(label)));
        };
        if (!nameValue.isString() || !kindValue.isString() || !shapeValue.isArray() || !byteCount || *byteCount < 0)
            return bad();
        KlavonShape shape;
        for (const QJsonValue& extentValue : shapeValue.toArray()) {
            const auto extent = integerValue(extentValue);
            if (!extent || *extent < 0)
                return bad();
            shape.push_back(*extent);
        }
        // Sizes that leave 64-bit arithmetic cannot describe any real file.
        const auto end = checkedAdd(offset, *byteCount);
        if (!checkedElementCount(shape) || !end)
            return bad();
        const auto kind = tensorKindFromRaw(kindValue.toString());
        if (!kind)
            return ContainerResult::failure(KlavonError::unsupportedKind(kindValue.toString()));
        const QString name = nameValue.toString();
        if (container->m_byName.contains(name))
            return ContainerResult::failure(
                KlavonError::malformedHeader(QStringLiteral("duplicate record %1").arg(name)));
        container->m_byName.insert(name, qsizetype(container->m_tensors.size()));
        container->m_tensors.push_back(KlavonTensorInfo {name, std::move(shape), *kind, offset, *byteCount});
        offset = *end;
    }
    if (n < offset)
        return ContainerResult::failure(KlavonError::truncated(offset, n));
    if (n > offset)
        return ContainerResult::failure(KlavonError::trailingBytes(n - offset));
    container->m_data = std::move(data);
    return ContainerResult::ok(std::move(container));
}

KlavonOutcome<std::shared_ptr<const KlavonContainer>> KlavonContainer::contentsOf(
    const QString& path, const KlavonContainerExpectation& expected)
{
    using R = KlavonOutcome<std::shared_ptr<const KlavonContainer>>;
    const QByteArray nativePath = QFile::encodeName(path);
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return R::failure(FileSystemError::fromErrno(QStringLiteral("open"), path));
    FileCloser closer {fd};
    struct stat before { };
    if (::fstat(fd, &before) != 0)
        return R::failure(FileSystemError::fromErrno(QStringLiteral("stat"), path));
    if (!S_ISREG(before.st_mode))
        return R::failure(FileSystemError {QStringLiteral("open"), path, EINVAL, QStringLiteral("not a regular file")});
    const std::int64_t size = before.st_size;
    if (expected.size && *expected.size != size) {
        if (size < *expected.size)
            return R::failure(KlavonError::truncated(*expected.size, size));
        return R::failure(KlavonError::trailingBytes(size - *expected.size));
    }
    if (size > std::int64_t(std::numeric_limits<qsizetype>::max()))
        return R::failure(FileSystemError {QStringLiteral("read"), path, EFBIG, QStringLiteral("file too large")});

    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::int64_t done = 0;
    constexpr std::int64_t chunk = std::int64_t(1) << 22;
    while (done < size) {
        const ssize_t got = ::read(fd, bytes.data() + done, std::size_t(std::min(chunk, size - done)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return R::failure(FileSystemError::fromErrno(QStringLiteral("read"), path));
        if (got == 0)
            break;
        if (expected.sha256)
            hash.addData(QByteArrayView(bytes.constData() + done, got));
        done += got;
    }
    struct stat after { };
    char probe = 0;
    const bool grew = done == size && ::read(fd, &probe, 1) > 0;
    if (done != size || grew || ::fstat(fd, &after) != 0 || after.st_size != before.st_size
        || after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec)
        return R::failure(
            FileSystemError {QStringLiteral("read"), path, 0, QStringLiteral("the file changed while it was read")});
    if (expected.sha256) {
        const QString actual = QString::fromLatin1(hash.result().toHex());
        const QString wanted = expected.sha256->toLower();
        if (actual != wanted)
            return R::failure(KlavonError::checksumMismatch(wanted, actual));
    }
    auto container = fromData(std::move(bytes));
    if (!container)
        return R::failure(container.error());
    return R::ok(container.value());
}

const KlavonTensorInfo* KlavonContainer::info(const QString& name) const
{
    const auto it = m_byName.constFind(name);
    return it == m_byName.constEnd() ? nullptr : &m_tensors[std::size_t(*it)];
}

std::vector<KlavonTensorInfo> KlavonContainer::fiveValueTensors() const
{
    std::vector<KlavonTensorInfo> result;
    for (const KlavonTensorInfo& entry : m_tensors)
        if (entry.kind == KlavonTensorKind::fiveValue)
            result.push_back(entry);
    return result;
}

KlavonResult<KlavonContainer::Record> KlavonContainer::record(const QString& name, KlavonTensorKind expected) const
{
    using R = KlavonResult<Record>;
    const KlavonTensorInfo* entry = info(name);
    if (!entry)
        return R::failure(KlavonError::tensorNotFound(name));
    if (entry->kind != expected)
        return R::failure(KlavonError::kindMismatch(name, expected, entry->kind));
    return R::ok(Record {entry, m_data.slice(entry->byteOffset, entry->byteCount)});
}

KlavonResult<FiveValueRecord> KlavonContainer::fiveValueRecord(const QString& name) const
{
    auto found = record(name, KlavonTensorKind::fiveValue);
    if (!found)
        return KlavonResult<FiveValueRecord>::failure(found.error());
    return FiveValueRecord::make(name, found.value().info->shape, found.value().bytes);
}

KlavonResult<Int6Table> KlavonContainer::int6Table(const QString& name) const
{
    auto found = record(name, KlavonTensorKind::int6);
    if (!found)
        return KlavonResult<Int6Table>::failure(found.error());
    return Int6Table::make(name, found.value().info->shape, found.value().bytes);
}

KlavonResult<std::vector<std::uint16_t>> KlavonContainer::float16Bits(const QString& name) const
{
    using R = KlavonResult<std::vector<std::uint16_t>>;
    auto found = record(name, KlavonTensorKind::float16);
    if (!found)
        return R::failure(found.error());
    const KlavonBytes& bytes = found.value().bytes;
    const std::int64_t count = found.value().info->elementCount();
    const auto need = checkedMultiply(count, 2);
    if (!need || *need != bytes.size())
        return R::failure(KlavonError::corruptRecord(
            name, QStringLiteral("%1 bytes for %2 fp16 values").arg(bytes.size()).arg(count)));
    std::vector<std::uint16_t> values(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i)
        values[std::size_t(i)] = std::uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return R::ok(std::move(values));
}

KlavonResult<std::vector<float>> KlavonContainer::floats(const QString& name) const
{
    using R = KlavonResult<std::vector<float>>;
    auto bits = float16Bits(name);
    if (!bits)
        return R::failure(bits.error());
    std::vector<float> values(bits.value().size());
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = floatFromHalfBits(bits.value()[i]);
    return R::ok(std::move(values));
}

} // namespace klavon
