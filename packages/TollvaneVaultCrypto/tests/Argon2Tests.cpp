#include "packages/TollvaneVaultCrypto/Argon2.h"

#include <QFile>
#include <QRandomGenerator>
#include <argon2.h>
#include <gtest/gtest.h>

using namespace vaultcrypto;
using Variant = Argon2::Variant;

namespace {

QByteArray randomBytes(QRandomGenerator& rng, int length)
{
    QByteArray out(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i)
        out[i] = char(rng.bounded(256));
    return out;
}

struct Inputs {
    QByteArray password, salt, secret, ad;
    Variant variant = Variant::argon2id;
    Argon2::Params params;
};

QByteArray ours(const Inputs& in)
{
    auto r = Argon2::hash(in.password, in.salt, in.secret, in.ad, in.variant, in.params);
    EXPECT_TRUE(r.isOk());
    return r.isOk() ? r.value().toByteArray() : QByteArray();
}

// The reference library, the oracle.
QByteArray oracle(const Inputs& in)
{
    QByteArray out(int(in.params.tagLength), '\0');
    auto u = [](const QByteArray& b) { return reinterpret_cast<uint8_t*>(const_cast<char*>(b.constData())); };
    argon2_context ctx {};
    ctx.out = u(out);
    ctx.outlen = uint32_t(out.size());
    ctx.pwd = u(in.password);
    ctx.pwdlen = uint32_t(in.password.size());
    ctx.salt = u(in.salt);
    ctx.saltlen = uint32_t(in.salt.size());
    ctx.secret = in.secret.isEmpty() ? nullptr : u(in.secret);
    ctx.secretlen = uint32_t(in.secret.size());
    ctx.ad = in.ad.isEmpty() ? nullptr : u(in.ad);
    ctx.adlen = uint32_t(in.ad.size());
    ctx.t_cost = in.params.iterations;
    ctx.m_cost = in.params.memoryKiB;
    ctx.lanes = in.params.parallelism;
    ctx.threads = in.params.parallelism;
    ctx.version = ARGON2_VERSION_13;
    const int rc = argon2_ctx(&ctx, argon2_type(in.variant));
    EXPECT_EQ(rc, ARGON2_OK) << argon2_error_message(rc);
    return out;
}

} // namespace

TEST(Argon2, MatchesTheStandardsTestVectors)
{
    Inputs in;
    in.password = QByteArray(32, 0x01);
    in.salt = QByteArray(16, 0x02);
    in.secret = QByteArray(8, 0x03);
    in.ad = QByteArray(12, 0x04);
    in.params = {32, 3, 4, 32};
    const struct {
        Variant variant;
        const char* tag;
    } vectors[] = {
        {Variant::argon2d, "512b391b6f1162975371d30919734294f868e3be3984f3c1a13a4db9fabe4acb"},
        {Variant::argon2i, "c814d9d1dc7f37aa13f0d77f2494bda1c8de6b016dd388d29952a4c4672b6ce8"},
        {Variant::argon2id, "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659"},
    };
    for (const auto& v : vectors) {
        in.variant = v.variant;
        EXPECT_EQ(ours(in).toHex(), QByteArray(v.tag)) << int(v.variant);
    }
}

TEST(Argon2, RandomInputsMatchTheReferenceLibrary)
{
    QRandomGenerator rng(9106);
    for (int round = 0; round < 60; ++round) {
        Inputs in;
        in.variant = Variant(rng.bounded(3));
        in.password = randomBytes(rng, int(rng.bounded(65)));
        in.salt = randomBytes(rng, 8 + int(rng.bounded(25)));
        in.secret = rng.bounded(2) ? randomBytes(rng, 1 + int(rng.bounded(32))) : QByteArray();
        in.ad = rng.bounded(2) ? randomBytes(rng, 1 + int(rng.bounded(32))) : QByteArray();
        const auto p = std::uint32_t(1 + rng.bounded(4));
        in.params = {8 * p + std::uint32_t(rng.bounded(300)), std::uint32_t(1 + rng.bounded(3)), p,
            4 + qint64(rng.bounded(150))};
        ASSERT_EQ(ours(in), oracle(in)) << "round " << round << " m " << in.params.memoryKiB << " t "
                                        << in.params.iterations << " p " << p << " T " << in.params.tagLength;
    }
}

TEST(Argon2, EdgesOfTheParametersMatchTheReferenceLibrary)
{
    const struct {
        const char* what;
        Argon2::Params params;
        int passwordLength;
    } cases[] = {
        {"smallest memory for four lanes", {32, 1, 4, 32}, 8},
        {"memory not a multiple of 4p", {37, 2, 4, 32}, 8},
        {"smallest tag", {16, 1, 1, 4}, 8},
        {"tag past one block of H'", {16, 1, 1, 65}, 8},
        {"long tag", {16, 1, 1, 1024}, 8},
        {"empty password", {16, 2, 1, 32}, 0},
        {"more than 128 blocks per segment", {1024, 2, 1, 32}, 12},
        {"production shape, small", {8 * 64, 3, 1, 32}, 12},
    };
    for (const auto& c : cases) {
        for (Variant variant : {Variant::argon2d, Variant::argon2i, Variant::argon2id}) {
            Inputs in;
            in.variant = variant;
            in.password = QByteArray(c.passwordLength, 'p');
            in.salt = QByteArray(8, 's');
            in.params = c.params;
            EXPECT_EQ(ours(in), oracle(in)) << c.what << " variant " << int(variant);
        }
    }
}

TEST(Argon2, ChecksItsInputsInTheDocumentedOrder)
{
    using F = Argon2::Failure;
    const QByteArray salt8(8, 's');
    const struct {
        const char* what;
        Argon2::Params params;
        QByteArray salt;
        F expected;
    } cases[] = {
        {"everything wrong: parallelism first", {0, 0, 0, 0}, {}, F::parallelismOutOfRange(0)},
        {"too many lanes", {1u << 30, 1, 16777216, 32}, salt8, F::parallelismOutOfRange(16777216)},
        {"iterations before tag", {8, 0, 1, 3}, {}, F::iterationsTooSmall()},
        {"tag before salt", {8, 1, 1, 3}, QByteArray(7, 's'), F::tagTooShort(3)},
        {"salt before memory", {1, 1, 1, 32}, QByteArray(7, 's'), F::saltTooShort(7)},
        {"empty salt", {8, 1, 1, 32}, {}, F::saltTooShort(0)},
        {"memory below 8 per lane", {8 * 3 - 1, 1, 3, 32}, salt8, F::memoryTooSmall(23)},
    };
    for (const auto& c : cases) {
        auto r = Argon2::hash("pw", c.salt, {}, {}, Variant::argon2id, c.params);
        ASSERT_FALSE(r.isOk()) << c.what;
        EXPECT_EQ(r.error(), c.expected) << c.what;
    }
    EXPECT_TRUE(Argon2::hash("pw", salt8, {}, {}, Variant::argon2id, {8 * 3, 1, 3, 4}).isOk());
    EXPECT_TRUE(Argon2::hash("pw", salt8, {}, {}, Variant::argon2id, {8, 1, 1, 32}).isOk());
}

TEST(Argon2, VariantsComeOnlyFromTheirTypeNumbers)
{
    EXPECT_EQ(Argon2::variantFromRaw(0), Variant::argon2d);
    EXPECT_EQ(Argon2::variantFromRaw(2), Variant::argon2id);
    EXPECT_FALSE(Argon2::variantFromRaw(3));
}

TEST(Argon2, MemoryThatCannotBeHadIsATypedFailureNotACrash)
{
    QFile policy("/proc/sys/vm/overcommit_memory");
    if (!policy.open(QIODevice::ReadOnly) || policy.readAll().trimmed() == "1")
        GTEST_SKIP() << "this kernel grants any allocation, so the refusal cannot be shown here";
    // 4 TiB: more than any machine here has.
    auto r = Argon2::hash("pw", QByteArray(8, 's'), {}, {}, Variant::argon2id, {0xffffffffu, 1, 1, 32});
    ASSERT_FALSE(r.isOk());
    EXPECT_EQ(r.error(), Argon2::Failure::memoryUnavailable(0xffffffffu));
}
