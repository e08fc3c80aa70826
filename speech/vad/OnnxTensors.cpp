#include "speech/vad/OnnxTensors.h"

#include <cstring>

namespace tollvane {

namespace {

// One length-delimited or scalar field of a protobuf message.
struct Field {
    uint32_t number = 0;
    uint32_t wire = 0;
    uint64_t varint = 0;
    const uint8_t* data = nullptr;
    size_t size = 0;
};

class Reader {
public:
    Reader(const uint8_t* data, size_t size)
        : m_at(data)
        , m_end(data + size)
    {
    }
    bool failed() const { return m_failed; }
    bool done() const { return m_at >= m_end || m_failed; }

    bool varint(uint64_t* out)
    {
        uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (m_at >= m_end)
                return fail();
            const uint8_t byte = *m_at++;
            value |= uint64_t(byte & 0x7f) << shift;
            if (!(byte & 0x80)) {
                *out = value;
                return true;
            }
        }
        return fail();
    }
    bool next(Field* field)
    {
        uint64_t key = 0;
        if (!varint(&key))
            return false;
        field->number = uint32_t(key >> 3);
        field->wire = uint32_t(key & 7);
        switch (field->wire) {
        case 0:
            return varint(&field->varint);
        case 1:
            return take(8, field);
        case 5:
            return take(4, field);
        case 2: {
            uint64_t length = 0;
            if (!varint(&length))
                return false;
            return take(length, field);
        }
        default:
            return fail();
        }
    }

private:
    bool take(uint64_t n, Field* field)
    {
        if (n > uint64_t(m_end - m_at))
            return fail();
        field->data = m_at;
        field->size = size_t(n);
        m_at += n;
        return true;
    }
    bool fail()
    {
        m_failed = true;
        return false;
    }
    const uint8_t* m_at;
    const uint8_t* m_end;
    bool m_failed = false;
};

constexpr uint64_t kFloat = 1; // TensorProto.DataType FLOAT

// TensorProto: dims (1), data_type (2), float_data (4), name (8), raw_data (9).
bool readTensor(const uint8_t* data, size_t size, QString* name, OnnxTensors::Tensor* tensor, bool* isFloat)
{
    Reader r(data, size);
    Field f;
    uint64_t type = 0;
    const uint8_t* raw = nullptr;
    size_t rawSize = 0;
    std::vector<float> floats;
    while (!r.done() && r.next(&f)) {
        if (f.number == 1 && f.wire == 0) {
            tensor->dims.push_back(int64_t(f.varint));
        } else if (f.number == 1 && f.wire == 2) {
            Reader packed(f.data, f.size);
            uint64_t v = 0;
            while (!packed.done() && packed.varint(&v))
                tensor->dims.push_back(int64_t(v));
        } else if (f.number == 2 && f.wire == 0) {
            type = f.varint;
        } else if (f.number == 4 && f.wire == 2) {
            const size_t n = f.size / 4;
            const size_t at = floats.size();
            floats.resize(at + n);
            std::memcpy(floats.data() + at, f.data, n * 4);
        } else if (f.number == 4 && f.wire == 5) {
            float v;
            std::memcpy(&v, f.data, 4);
            floats.push_back(v);
        } else if (f.number == 8 && f.wire == 2) {
            *name = QString::fromUtf8(reinterpret_cast<const char*>(f.data), qsizetype(f.size));
        } else if (f.number == 9 && f.wire == 2) {
            raw = f.data;
            rawSize = f.size;
        }
    }
    if (r.failed())
        return false;
    *isFloat = type == kFloat;
    if (!*isFloat)
        return true;
    int64_t count = 1;
    for (const int64_t d : tensor->dims)
        count *= d;
    if (raw) {
        if (rawSize != size_t(count) * 4)
            return false;
        tensor->values.resize(size_t(count));
        std::memcpy(tensor->values.data(), raw, rawSize); // little-endian, as the format stores it
    } else {
        if (floats.size() != size_t(count))
            return false;
        tensor->values = std::move(floats);
    }
    return true;
}

bool readGraph(const uint8_t* data, size_t size, OnnxTensors& out, int depth);

// AttributeProto: t (5), g (6), graphs (11).
bool readAttribute(const uint8_t* data, size_t size, const QString& output, OnnxTensors& out, int depth)
{
    Reader r(data, size);
    Field f;
    while (!r.done() && r.next(&f)) {
        if (f.number == 5 && f.wire == 2) {
            QString name;
            OnnxTensors::Tensor tensor;
            bool isFloat = false;
            if (!readTensor(f.data, f.size, &name, &tensor, &isFloat))
                return false;
            if (isFloat && !output.isEmpty())
                out.tensors.insert(output, std::move(tensor));
        } else if ((f.number == 6 || f.number == 11) && f.wire == 2) {
            if (!readGraph(f.data, f.size, out, depth + 1))
                return false;
        }
    }
    return !r.failed();
}

// NodeProto: output (2), op_type (4), attribute (5). A Constant's value takes its output's name.
bool readNode(const uint8_t* data, size_t size, OnnxTensors& out, int depth)
{
    Reader r(data, size);
    Field f;
    QString output;
    bool constant = false;
    std::vector<std::pair<const uint8_t*, size_t>> attributes;
    while (!r.done() && r.next(&f)) {
        if (f.number == 2 && f.wire == 2 && output.isEmpty())
            output = QString::fromUtf8(reinterpret_cast<const char*>(f.data), qsizetype(f.size));
        else if (f.number == 4 && f.wire == 2)
            constant = f.size == 8 && std::memcmp(f.data, "Constant", 8) == 0;
        else if (f.number == 5 && f.wire == 2)
            attributes.emplace_back(f.data, f.size);
    }
    if (r.failed())
        return false;
    for (const auto& [at, n] : attributes)
        if (!readAttribute(at, n, constant ? output : QString(), out, depth))
            return false;
    return true;
}

// GraphProto: node (1), initializer (5).
bool readGraph(const uint8_t* data, size_t size, OnnxTensors& out, int depth)
{
    if (depth > 16)
        return false;
    Reader r(data, size);
    Field f;
    while (!r.done() && r.next(&f)) {
        if (f.number == 1 && f.wire == 2) {
            if (!readNode(f.data, f.size, out, depth))
                return false;
        } else if (f.number == 5 && f.wire == 2) {
            QString name;
            OnnxTensors::Tensor tensor;
            bool isFloat = false;
            if (!readTensor(f.data, f.size, &name, &tensor, &isFloat))
                return false;
            if (isFloat && !name.isEmpty())
                out.tensors.insert(name, std::move(tensor));
        }
    }
    return !r.failed();
}

} // namespace

std::optional<OnnxTensors> OnnxTensors::read(const QByteArray& bytes, QString* error)
{
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    Reader r(data, size_t(bytes.size()));
    Field f;
    OnnxTensors out;
    bool sawGraph = false;
    // ModelProto: graph (7).
    while (!r.done() && r.next(&f)) {
        if (f.number == 7 && f.wire == 2) {
            sawGraph = true;
            if (!readGraph(f.data, f.size, out, 0)) {
                *error = QStringLiteral("the model's graph does not read");
                return std::nullopt;
            }
        }
    }
    if (r.failed() || !sawGraph) {
        *error = QStringLiteral("not an ONNX model");
        return std::nullopt;
    }
    return out;
}

const OnnxTensors::Tensor* OnnxTensors::find(const QString& part, const QString& suffix) const
{
    for (auto it = tensors.constBegin(); it != tensors.constEnd(); ++it)
        if (it.key().endsWith(suffix) && it.key().contains(part))
            return &it.value();
    return nullptr;
}

} // namespace tollvane
