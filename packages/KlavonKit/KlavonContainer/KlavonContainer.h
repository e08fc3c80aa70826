#pragma once
#include "packages/KlavonKit/KlavonContainer/FiveValueRecord.h"
#include "packages/KlavonKit/KlavonContainer/Int6Table.h"
#include "packages/KlavonKit/KlavonContainer/KlavonBytes.h"
#include "packages/KlavonKit/KlavonContainer/KlavonFailure.h"
#include "packages/KlavonKit/KlavonContainer/KlavonTensorInfo.h"

#include <QHash>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace klavon {

// What the caller knows of the file it expects: its size in bytes and its SHA-256 (64 hexadecimal digits,
// either case). Both are compared before a byte of the file is trusted.
struct KlavonContainerExpectation {
    std::optional<std::int64_t> size;
    std::optional<QString> sha256;
};

// The model container "model.zorvite": an 8-byte little-endian header length L, a JSON header of L bytes
// naming the format and indexing the records, then the records back to back with nothing after them.
// The whole layout is checked once at construction; the container never changes afterwards, so any
// number of threads may look records up and decode them. Records handed out share its bytes.
class KlavonContainer {
public:
    static constexpr const char* format = "zorvite-five-value-parakeet-v1";

    // Reads the file into memory of its own (never a shared mapping, so a file truncated or replaced on
    // disk meanwhile cannot fault a later read) and constructs from those bytes. With an expectation, the
    // size is compared before reading and the digest before parsing: a size other than expected is
    // `truncated` or `trailingBytes`, a different digest `checksumMismatch`. A file that changes while
    // it is read is refused. System errors are passed on as they were reported.
    static KlavonOutcome<std::shared_ptr<const KlavonContainer>> contentsOf(
        const QString& path, const KlavonContainerExpectation& expected = {});
    static KlavonResult<std::shared_ptr<const KlavonContainer>> fromData(QByteArray data);
    static KlavonResult<std::shared_ptr<const KlavonContainer>> fromData(KlavonBytes data);

    const std::vector<KlavonTensorInfo>& tensors() const { return m_tensors; }
    const KlavonBytes& data() const { return m_data; }
    const QHash<QString, qsizetype>& byName() const { return m_byName; }

    const KlavonTensorInfo* info(const QString& name) const;
    std::vector<KlavonTensorInfo> fiveValueTensors() const;
    KlavonResult<FiveValueRecord> fiveValueRecord(const QString& name) const;
    KlavonResult<Int6Table> int6Table(const QString& name) const;
    // The raw half-precision bits, elementCount of them.
    KlavonResult<std::vector<std::uint16_t>> float16Bits(const QString& name) const;
    KlavonResult<std::vector<float>> floats(const QString& name) const;

private:
    KlavonContainer() = default;
    struct Record {
        const KlavonTensorInfo* info;
        KlavonBytes bytes;
    };
    KlavonResult<Record> record(const QString& name, KlavonTensorKind expected) const;

    std::vector<KlavonTensorInfo> m_tensors;
    KlavonBytes m_data;
    QHash<QString, qsizetype> m_byName;
};

} // namespace klavon
