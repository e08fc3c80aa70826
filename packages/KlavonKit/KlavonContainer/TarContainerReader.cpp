#include "packages/KlavonKit/KlavonContainer/TarContainerReader.h"

#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace klavon {

namespace {

using Status = tollvane::Result<void, KlavonFailure>;

constexpr std::int64_t kBlock = 512;
const QString kContainerName = QStringLiteral("model.zorvite");

// Every octal digit of the field in order, all other bytes skipped; none when no digit or beyond int64.
std::optional<std::int64_t> octalField(const char* field, int length)
{
    std::int64_t value = 0;
    bool any = false;
    for (int i = 0; i < length; ++i) {
        const char ch = field[i];
        if (ch < '0' || ch > '7')
            continue;
        any = true;
        if (value > (INT64_MAX >> 3))
            return std::nullopt;
        value = value << 3 | (ch - '0');
    }
    if (!any)
        return std::nullopt;
    return value;
}

// The size field: base-256 when the first byte's top bit is set, else octal (0 when that gives nothing).
// None only for a base-256 value beyond int64.
std::optional<std::int64_t> sizeField(const char* field)
{
    const auto first = static_cast<std::uint8_t>(field[0]);
    if (!(first & 0x80))
        return octalField(field, 12).value_or(0);
    std::uint64_t value = first & 0x7f;
    for (int i = 1; i < 12; ++i) {
        if (value > (std::uint64_t(INT64_MAX) >> 8))
            return std::nullopt;
        value = value << 8 | static_cast<std::uint8_t>(field[i]);
    }
    return std::int64_t(value);
}

// Bytes up to the first NUL, as UTF-8 with invalid sequences replaced.
QString textField(const char* field, int length)
{
    const char* end = static_cast<const char*>(std::memchr(field, 0, std::size_t(length)));
    return QString::fromUtf8(field, end ? end - field : length);
}

// The last non-empty component between '/' separators; a name without one is kept whole.
QString lastComponent(const QString& name)
{
    const QStringList parts = name.split(u'/', Qt::SkipEmptyParts);
    return parts.isEmpty() ? name : parts.last();
}

// A PAX record's length: an optional sign, then decimal digits only; none when empty or not a number.
std::optional<std::int64_t> decimalLength(const char* text, qsizetype length)
{
    qsizetype at = 0;
    bool negative = false;
    if (at < length && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    if (at == length)
        return std::nullopt;
    std::int64_t value = 0;
    for (; at < length; ++at) {
        if (text[at] < '0' || text[at] > '9' || value > (INT64_MAX - 9) / 10)
            return std::nullopt;
        value = value * 10 + (text[at] - '0');
    }
    return negative ? -value : value;
}

} // namespace

TarContainerReader::TarContainerReader(int sink, QString sinkPath)
    : m_sink(sink)
    , m_sinkPath(std::move(sinkPath))
{
    m_header.reserve(kBlock);
}

Status TarContainerReader::feed(const std::uint8_t* bytes, std::int64_t count)
{
    std::int64_t at = 0;
    while (at < count) {
        const std::int64_t available = count - at;
        switch (m_state) {
        case State::ended:
            return Status::ok();
        case State::header: {
            const std::int64_t take = std::min<std::int64_t>(available, kBlock - m_header.size());
            m_header.append(reinterpret_cast<const char*>(bytes + at), qsizetype(take));
            at += take;
            if (m_header.size() == kBlock) {
                const Status started = startEntry();
                m_header.clear();
                if (!started)
                    return started;
            }
            break;
        }
        case State::body: {
            const std::int64_t take = std::min(available, m_remaining);
            if (m_mode == BodyMode::writeContainer) {
                m_hasher.addData(QByteArrayView(bytes + at, take));
                const Status wrote = writeToSink(bytes + at, take);
                if (!wrote)
                    return wrote;
                m_written += take;
            } else if (m_mode == BodyMode::collectLongName || m_mode == BodyMode::collectPax) {
                m_collected.append(reinterpret_cast<const char*>(bytes + at), qsizetype(take));
            }
            at += take;
            m_remaining -= take;
            if (m_remaining == 0) {
                const Status ended = endBody();
                if (!ended)
                    return ended;
            }
            break;
        }
        case State::padding: {
            const std::int64_t take = std::min(available, m_remaining);
            at += take;
            m_remaining -= take;
            if (m_remaining == 0)
                m_state = State::header;
            break;
        }
        }
    }
    return Status::ok();
}

Status TarContainerReader::startEntry()
{
    const char* block = m_header.constData();
    if (std::all_of(block, block + kBlock, [](char ch) { return ch == 0; })) {
        m_state = State::ended;
        return Status::ok();
    }
    std::int64_t sum = 0;
    for (std::int64_t i = 0; i < kBlock; ++i)
        sum += (i >= 148 && i < 156) ? 32 : static_cast<std::uint8_t>(block[i]);
    const auto recorded = octalField(block + 148, 8);
    if (!recorded || *recorded != sum)
        return Status::failure(
            KlavonError::archive(QStringLiteral("tar header checksum is wrong (not a tar archive)")));
    const auto size = sizeField(block + 124);
    if (!size)
        return Status::failure(KlavonError::archive(QStringLiteral("tar entry size is out of range")));
    const std::int64_t padding = (kBlock - *size % kBlock) % kBlock;

    QString name = textField(block, 100);
    const QString prefix = textField(block + 345, 155);
    if (!prefix.isEmpty() && std::memcmp(block + 257, "ustar", 5) == 0)
        name = prefix + u'/' + name;

    const char type = block[156];
    BodyMode mode = BodyMode::skip;
    if (type == 'x' || type == 'L') {
        if (*size > maxCollectedBytes)
            return Status::failure(KlavonError::archive(QStringLiteral("tar extended header is too large")));
        m_collected.clear();
        mode = type == 'x' ? BodyMode::collectPax : BodyMode::collectLongName;
    } else if (type != 'g') {
        QString entryName = name;
        if (m_pendingName) {
            entryName = *m_pendingName;
            m_pendingName.reset();
        }
        if ((type == '0' || type == 0) && lastComponent(entryName) == kContainerName && !m_wroteContainer) {
            m_containerSize = *size;
            mode = BodyMode::writeContainer;
        }
    }
    m_mode = mode;
    m_padding = padding;
    m_remaining = *size;
    if (*size == 0)
        return endBody();
    m_state = State::body;
    return Status::ok();
}

Status TarContainerReader::endBody()
{
    switch (m_mode) {
    case BodyMode::collectLongName: {
        const qsizetype nul = m_collected.indexOf('\0');
        m_pendingName = QString::fromUtf8(nul < 0 ? m_collected : m_collected.left(nul));
        break;
    }
    case BodyMode::collectPax:
        readPaxRecords();
        break;
    case BodyMode::writeContainer:
        if (m_written != m_containerSize)
            return Status::failure(KlavonError::archive(QStringLiteral("container entry is short")));
        m_wroteContainer = true;
        break;
    case BodyMode::skip:
        break;
    }
    m_mode = BodyMode::skip;
    if (m_padding > 0) {
        m_state = State::padding;
        m_remaining = m_padding;
    } else {
        m_state = State::header;
    }
    return Status::ok();
}

void TarContainerReader::readPaxRecords()
{
    const qsizetype total = m_collected.size();
    qsizetype at = 0;
    while (at < total) {
        const qsizetype space = m_collected.indexOf(' ', at);
        if (space < 0)
            return;
        const auto length = decimalLength(m_collected.constData() + at, space - at);
        if (!length || *length < 1 || *length > total - at)
            return;
        // The length, the space and the final byte must fit inside the record.
        if (space - at + 2 > *length)
            return;
        const QByteArray text = m_collected.mid(space + 1, qsizetype(at + *length - 1 - (space + 1)));
        if (text.startsWith("path="))
            m_pendingName = QString::fromUtf8(text.mid(5));
        at += qsizetype(*length);
    }
}

Status TarContainerReader::writeToSink(const std::uint8_t* bytes, std::int64_t count)
{
    while (count > 0) {
        const ssize_t wrote = ::write(m_sink, bytes, std::size_t(count));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0)
            return Status::failure(FileSystemError::fromErrno(QStringLiteral("write"), m_sinkPath));
        bytes += wrote;
        count -= wrote;
    }
    return Status::ok();
}

tollvane::Result<QString, KlavonFailure> TarContainerReader::finish()
{
    using R = tollvane::Result<QString, KlavonFailure>;
    if (m_state == State::body || m_state == State::padding || (m_state == State::header && !m_header.isEmpty()))
        return R::failure(KlavonError::archive(QStringLiteral("tar stream ends early (truncated archive)")));
    if (!m_wroteContainer)
        return R::failure(KlavonError::archive(QStringLiteral("archive has no model.zorvite")));
    return R::ok(QString::fromLatin1(m_hasher.result().toHex()));
}

} // namespace klavon
