#include "packages/KlavonKit/KlavonContainer/KlavonContainer.h"
#include "packages/KlavonKit/KlavonContainer/tests/KlavonFixtures.h"
#include "testing/TestEnv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>

using namespace klavon;
namespace fx = klavon::fixtures;

namespace {

KlavonError openError(const QByteArray& bytes)
{
    const auto container = KlavonContainer::fromData(bytes);
    EXPECT_FALSE(container);
    return container ? KlavonError() : container.error();
}

QByteArray header(const QByteArray& index, const QByteArray& format = "\"zorvite-five-value-parakeet-v1\"")
{
    return "{\"format\":" + format + ",\"index\":" + index + "}";
}

KlavonError malformed(const char* message)
{
    return KlavonError::malformedHeader(QString::fromUtf8(message));
}

} // namespace

TEST(KlavonContainer, HeaderBytesFollowTheLayout)
{
    const QByteArray bytes = fx::ContainerBuilder().add("w", "fp16", {1}, QByteArray::fromHex("003c")).build();
    const QByteArray json
        = R"({"format":"zorvite-five-value-parakeet-v1","index":[{"b":2,"k":"fp16","n":"w","shape":[1]}]})";
    EXPECT_EQ(bytes, fx::containerBytesWithLength(std::uint64_t(json.size()), json + QByteArray::fromHex("003c")));
    EXPECT_EQ(bytes.left(8), QByteArray::fromHex("5c00000000000000"));
}

TEST(KlavonContainer, RefusesEachBrokenLayoutWithItsError)
{
    struct Case {
        const char* label;
        QByteArray bytes;
        KlavonError error;
    };
    const QByteArray w = R"({"n":"w","k":"fp16","shape":[],"b":2})";
    const Case cases[] = {
        {"seven bytes", QByteArray(7, 'x'), KlavonError::truncated(8, 7)},
        {"empty header", fx::containerBytesWithLength(0, {}), malformed("header is not JSON")},
        {"length of all ones", fx::containerBytesWithLength(~std::uint64_t(0), "{}"),
            malformed("header length 18446744073709551615 is not credible")},
        {"length 2^62", fx::containerBytesWithLength(std::uint64_t(1) << 62, "{}"),
            malformed("header length 4611686018427387904 is not credible")},
        {"length 100 in 50 bytes", fx::containerBytesWithLength(100, QByteArray(42, ' ')),
            KlavonError::truncated(108, 50)},
        {"not JSON", fx::containerBytes("{\"format\":"), malformed("header is not JSON")},
        {"top-level scalar", fx::containerBytes("true"), malformed("header is not JSON")},
        {"array", fx::containerBytes("[1,2]"), malformed("header is not an object")},
        {"format a number", fx::containerBytes(header("[]", "7")), KlavonError::wrongFormat(std::nullopt)},
        {"no format", fx::containerBytes("{\"index\":[]}"), KlavonError::wrongFormat(std::nullopt)},
        {"other format", fx::containerBytes(header("[]", "\"other\"")),
            KlavonError::wrongFormat(QStringLiteral("other"))},
        {"no index", fx::containerBytes(R"({"format":"zorvite-five-value-parakeet-v1"})"), malformed("no index array")},
        {"index of numbers", fx::containerBytes(header("[1,2]")), malformed("no index array")},
        {"index with one number", fx::containerBytes(header("[" + w + ",3]")), malformed("no index array")},
        {"negative size", fx::containerBytes(header(R"([{"n":"w","k":"fp16","shape":[],"b":-1}])")),
            malformed("bad index entry w")},
        {"negative extent", fx::containerBytes(header(R"([{"n":"w","k":"fp16","shape":[-1],"b":0}])")),
            malformed("bad index entry w")},
        {"fractional size", fx::containerBytes(header(R"([{"n":"w","k":"fp16","shape":[],"b":1.5}])")),
            malformed("bad index entry w")},
        {"no name", fx::containerBytes(header(R"([{"k":"fp16","shape":[],"b":2}])")), malformed("bad index entry ?")},
        {"name a number", fx::containerBytes(header(R"([{"n":5,"k":"fp16","shape":[],"b":2}])")),
            malformed("bad index entry ?")},
        {"shape of text", fx::containerBytes(header(R"([{"n":"w","k":"fp16","shape":["2"],"b":2}])")),
            malformed("bad index entry w")},
        {"size beyond 64 bits", fx::containerBytes(header(R"([{"n":"w","k":"fp16","shape":[],"b":1e19}])")),
            malformed("bad index entry w")},
        {"shape product beyond 64 bits",
            fx::containerBytes(header(R"([{"n":"w","k":"fp16","shape":[4294967296,4294967296],"b":0}])")),
            malformed("bad index entry w")},
        {"running offset beyond 64 bits",
            fx::containerBytes(header(R"([{"n":"a","k":"fp16","shape":[],"b":9223372036854775000},)"
                                      R"({"n":"b","k":"fp16","shape":[],"b":9223372036854775000}])")),
            malformed("bad index entry b")},
        {"unknown kind", fx::containerBytes(header(R"([{"n":"w","k":"fp32","shape":[],"b":2}])")),
            KlavonError::unsupportedKind(QStringLiteral("fp32"))},
        {"duplicate", fx::containerBytes(header("[" + w + "," + w + "]"), "abcd"), malformed("duplicate record w")},
        {"surplus byte", fx::containerBytes(header("[" + w + "]"), "abc"), KlavonError::trailingBytes(1)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(openError(c.bytes), c.error) << c.label << ": " << openError(c.bytes).description().toStdString();

    const QByteArray shortOne = fx::containerBytes(header("[" + w + "]"), "a");
    EXPECT_EQ(openError(shortOne), KlavonError::truncated(shortOne.size() + 1, shortOne.size()));
}

TEST(KlavonContainer, IndexesRecordsBackToBack)
{
    const auto empty = KlavonContainer::fromData(fx::containerBytes(header("[]")));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty.value()->tensors().empty());

    const QByteArray bytes
        = fx::ContainerBuilder()
              .add("a", "fp16", {2}, fx::fp16Record(std::vector<float> {1, 2}))
              .add("b", "five_value", {0, 640}, {})
              .add("c", "int6", {1, 4}, fx::int6Record({32, 33, 34, 35}, {0x3C00}))
              .add("d", "five_value", {1, 5}, fx::fiveValueRecord(1, 5, {1, 0, 0, 0, 2}, {0x3C00}, {0x4000}))
              .build();
    const auto container = KlavonContainer::fromData(bytes);
    ASSERT_TRUE(container) << container.error().description().toStdString();
    const auto& c = *container.value();
    const std::int64_t first = bytes.size() - 4 - 0 - 5 - 6;
    ASSERT_EQ(c.tensors().size(), 4u);
    EXPECT_EQ(c.tensors()[0], (KlavonTensorInfo {"a", {2}, KlavonTensorKind::float16, first, 4}));
    EXPECT_EQ(c.tensors()[1].byteOffset, first + 4);
    EXPECT_EQ(c.tensors()[2].byteOffset, first + 4);
    EXPECT_EQ(c.tensors()[3].byteOffset, first + 9);
    EXPECT_EQ(c.byName().value("c"), 2);
    EXPECT_EQ(c.info("b")->shape, (KlavonShape {0, 640}));
    EXPECT_EQ(c.info("zz"), nullptr);
    ASSERT_EQ(c.fiveValueTensors().size(), 2u);
    EXPECT_EQ(c.fiveValueTensors()[1].name, QStringLiteral("d"));

    EXPECT_EQ(c.floats("a").value(), (std::vector<float> {1, 2}));
    EXPECT_EQ(c.int6Table("c").value().dense(), (std::vector<float> {0, 1, 2, 3}));
    EXPECT_EQ(c.fiveValueRecord("d").value().dense(), (std::vector<float> {1, 0, 0, 0, 2}));
    EXPECT_TRUE(c.fiveValueRecord("b").value().dense().empty());
}

TEST(KlavonContainer, LooksRecordsUpByNameAndKind)
{
    const auto container
        = KlavonContainer::fromData(fx::ContainerBuilder()
                                        .add("scalar", "fp16", {}, QByteArray::fromHex("003c"))
                                        .add("none", "fp16", {0}, {})
                                        .add("odd", "fp16", {2, 3}, QByteArray(10, 0))
                                        .add("bits", "fp16", {4}, QByteArray::fromHex("003c0180007c00fc"))
                                        .build());
    ASSERT_TRUE(container);
    const auto& c = *container.value();
    EXPECT_EQ(c.floats("scalar").value(), (std::vector<float> {1.0f}));
    EXPECT_TRUE(c.floats("none").value().empty());
    EXPECT_EQ(c.floats("odd").error(),
        KlavonError::corruptRecord(QStringLiteral("odd"), QStringLiteral("10 bytes for 6 fp16 values")));
    EXPECT_EQ(c.float16Bits("bits").value(), (std::vector<std::uint16_t> {0x3C00, 0x8001, 0x7C00, 0xFC00}));
    const std::vector<float> values = c.floats("bits").value();
    EXPECT_EQ(values[0], 1.0f);
    EXPECT_EQ(values[1], -std::ldexp(1.0f, -24));
    EXPECT_EQ(values[2], INFINITY);
    EXPECT_EQ(values[3], -INFINITY);

    EXPECT_EQ(c.fiveValueRecord("scalar").error(),
        KlavonError::kindMismatch(QStringLiteral("scalar"), KlavonTensorKind::fiveValue, KlavonTensorKind::float16));
    EXPECT_EQ(c.int6Table("scalar").error(),
        KlavonError::kindMismatch(QStringLiteral("scalar"), KlavonTensorKind::int6, KlavonTensorKind::float16));
    EXPECT_EQ(c.fiveValueRecord("missing").error(), KlavonError::tensorNotFound(QStringLiteral("missing")));
    EXPECT_EQ(c.floats("missing").error(), KlavonError::tensorNotFound(QStringLiteral("missing")));
    // A failed lookup leaves the container usable.
    EXPECT_EQ(c.floats("scalar").value(), (std::vector<float> {1.0f}));
}

TEST(KlavonContainer, RecordsAreCheckedWhenOpened)
{
    const auto container = KlavonContainer::fromData(
        fx::ContainerBuilder().add("w", "five_value", {2, 5}, QByteArray(3, char(121))).build());
    ASSERT_TRUE(container);
    EXPECT_EQ(container.value()->fiveValueRecord("w").error(),
        KlavonError::corruptRecord(QStringLiteral("w"), QStringLiteral("3 bytes, shape [2, 5] needs 10")));
}

TEST(KlavonContainer, ThreadsDecodeTheSameRecordsAtOnce)
{
    std::vector<int> levels(64 * 256);
    for (std::size_t i = 0; i < levels.size(); ++i)
        levels[i] = int(i * 7 % 5) - 2;
    const auto container
        = KlavonContainer::fromData(fx::ContainerBuilder()
                                        .add("w", "five_value", {64, 256},
                                            fx::fiveValueRecord(64, 256, levels, std::vector<std::uint16_t>(64, 0x3000),
                                                std::vector<std::uint16_t>(64, 0x3800)))
                                        .build());
    ASSERT_TRUE(container);
    const std::vector<float> expected = container.value()->fiveValueRecord("w").value().dense();
    std::vector<std::thread> threads;
    std::atomic<int> mismatches {0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i)
                if (container.value()->fiveValueRecord("w").value().dense() != expected)
                    ++mismatches;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(KlavonContainer, ReadsAFileIntoMemoryOfItsOwn)
{
    const QString dir = tollvane::test::makeTempDir();
    const QString path = QDir(dir).filePath("model.zorvite");
    const QByteArray bytes = fx::ContainerBuilder().addFloats("w", {3}, {1, 2, 3}).build();
    ASSERT_TRUE(fx::writeFile(path, bytes));
    const auto container = KlavonContainer::contentsOf(path);
    ASSERT_TRUE(container) << container.error().description().toStdString();
    // Truncating or rewriting the file afterwards cannot reach the records already read.
    ASSERT_TRUE(QFile::resize(path, 3));
    EXPECT_EQ(container.value()->floats("w").value(), (std::vector<float> {1, 2, 3}));

    const auto missing = KlavonContainer::contentsOf(QDir(dir).filePath("absent"));
    ASSERT_FALSE(missing);
    ASSERT_TRUE(missing.error().is<FileSystemError>());
    EXPECT_EQ(missing.error().as<FileSystemError>()->code, ENOENT);
    const auto folder = KlavonContainer::contentsOf(dir);
    ASSERT_FALSE(folder);
    EXPECT_TRUE(folder.error().is<FileSystemError>());
    ASSERT_TRUE(fx::writeFile(path, bytes.left(bytes.size() - 1)));
    EXPECT_EQ(KlavonContainer::contentsOf(path).error(),
        KlavonFailure(KlavonError::truncated(bytes.size(), bytes.size() - 1)));
}

TEST(KlavonContainer, ComparesSizeAndDigestBeforeTrustingTheFile)
{
    const QString path = QDir(tollvane::test::makeTempDir()).filePath("model.zorvite");
    const QByteArray bytes = fx::ContainerBuilder().addFloats("w", {3}, {1, 2, 3}).build();
    ASSERT_TRUE(fx::writeFile(path, bytes));
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    const std::int64_t size = bytes.size();

    EXPECT_TRUE(KlavonContainer::contentsOf(path, {size, digest}));
    EXPECT_TRUE(KlavonContainer::contentsOf(path, {std::nullopt, digest.toUpper()}));
    EXPECT_EQ(KlavonContainer::contentsOf(path, {size + 5, std::nullopt}).error(),
        KlavonFailure(KlavonError::truncated(size + 5, size)));
    EXPECT_EQ(KlavonContainer::contentsOf(path, {size - 5, std::nullopt}).error(),
        KlavonFailure(KlavonError::trailingBytes(5)));
    const QString other = QString(64, u'a');
    EXPECT_EQ(KlavonContainer::contentsOf(path, {size, other.toUpper()}).error(),
        KlavonFailure(KlavonError::checksumMismatch(other, digest)));
}
