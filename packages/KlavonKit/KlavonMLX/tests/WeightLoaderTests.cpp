#include "packages/ArrayKit/Half.h"
#include "packages/ArrayKit/Ops.h"
#include "packages/KlavonKit/KlavonContainer/KlavonContainer.h"
#include "packages/KlavonKit/KlavonContainer/tests/KlavonFixtures.h"
#include "packages/KlavonKit/KlavonMLX/WeightLoader.h"
#include "packages/KlavonKit/KlavonMLX/tests/ReducedModel.h"

#include <gtest/gtest.h>

using namespace klavon;
using namespace klavon::test;
namespace fx = klavon::fixtures;
using arraykit::Array;

namespace {

WeightLoader loaderOf(const ReducedModel& model)
{
    auto container = KlavonContainer::fromData(model.containerBytes());
    EXPECT_TRUE(container) << container.error().description().toStdString();
    return WeightLoader(container.value(), model.config());
}

std::vector<double> valuesOf(const Array& a)
{
    const std::vector<float> v = a.toVector<float>();
    return std::vector<double>(v.begin(), v.end());
}

KlavonFailure loadFailure(const ReducedModel& model)
{
    const WeightLoader loader = loaderOf(model);
    EXPECT_TRUE(loader.verifyNames());
    const auto encoder = loader.buildEncoder();
    if (!encoder)
        return encoder.error();
    const auto decoder = loader.buildDecoder();
    return decoder ? KlavonFailure() : decoder.error();
}

const KlavonError* corrupt(const KlavonFailure& failure)
{
    const KlavonError* e = failure.as<KlavonError>();
    return e && e->is<KlavonError::CorruptRecord>() ? e : nullptr;
}

} // namespace

TEST(WeightLoader, ExpectsTwentyEightNamesPerBlockAndTwentySevenMore)
{
    EXPECT_EQ(WeightLoader::expectedNames().size(), 699);
    EXPECT_EQ(WeightLoader::expectedNames(reducedConfig(2)).size(), 2 * 28 + 27);
    EXPECT_TRUE(WeightLoader::expectedNames().contains("encoder.layers.23.norm_out.bias"));
    EXPECT_TRUE(WeightLoader::expectedNames().contains("decoder.lstm.bias_hh_l1"));
    EXPECT_FALSE(WeightLoader::expectedNames().contains("encoder.layers.24.norm_out.bias"));
}

TEST(WeightLoader, ReportsEveryMissingNameSortedInPlainStringOrder)
{
    const auto empty = KlavonContainer::fromData(fx::ContainerBuilder().build());
    const auto result = WeightLoader(empty.value(), KlavonConfig::standard()).verifyNames();
    ASSERT_FALSE(result);
    const auto* missing = result.error().as<KlavonModelError>()->as<KlavonModelError::MissingTensors>();
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->names.size(), 699);
    EXPECT_TRUE(std::is_sorted(missing->names.begin(), missing->names.end()));
    EXPECT_LT(missing->names.indexOf("encoder.layers.10.conv.norm.bias"),
        missing->names.indexOf("encoder.layers.2.conv.norm.bias"));
}

TEST(WeightLoader, VerifiesTheExactSetOfNames)
{
    ReducedModel model(reducedConfig(), 21);
    model.setFloats("encoder.layers.0.conv.norm.num_batches_tracked", {}, {3});
    EXPECT_TRUE(loaderOf(model).verifyNames());

    ReducedModel extra = model;
    extra.setFloats("zz.extra", {1}, {1});
    extra.setFloats("aa.extra", {1}, {1});
    EXPECT_EQ(loaderOf(extra).verifyNames().error(),
        KlavonFailure(KlavonModelError::unexpectedTensors({"aa.extra", "zz.extra"})));

    ReducedModel lacking = extra;
    lacking.tensors().erase("joint.head.bias");
    EXPECT_EQ(
        loaderOf(lacking).verifyNames().error(), KlavonFailure(KlavonModelError::missingTensors({"joint.head.bias"})));
}

TEST(WeightLoader, DenseRecordsMayBeOfAnyKind)
{
    const ReducedModel model(reducedConfig(), 22); // block 0 keeps bias_u as int6, bias_v as five_value
    ASSERT_EQ(model.tensors().at("encoder.layers.0.self_attn.bias_u").kind, QStringLiteral("int6"));
    ASSERT_EQ(model.tensors().at("encoder.layers.0.self_attn.bias_v").kind, QStringLiteral("five_value"));
    const WeightLoader loader = loaderOf(model);
    for (const char* name : {"encoder.layers.0.self_attn.bias_u", "encoder.layers.0.self_attn.bias_v",
             "encoder_projector.weight", "joint.head.weight", "decoder.embedding.weight"}) {
        const auto dense = loader.dense(name);
        ASSERT_TRUE(dense) << name;
        EXPECT_EQ(dense.value().dtype(), arraykit::Dtype::bfloat16);
        EXPECT_EQ(valuesOf(dense.value()), model.modelValue(name)) << name;
    }
    EXPECT_EQ(loader.dense("nothing").error(), KlavonFailure(KlavonModelError::missingTensors({"nothing"})));
}

// Every weight lands where the computation reads it, laid out as it expects.
TEST(WeightLoader, BuildsWeightsInTheirComputedLayout)
{
    const ReducedModel model(reducedConfig(), 23);
    const WeightLoader loader = loaderOf(model);
    ASSERT_TRUE(loader.verifyNames());
    const auto encoder = loader.buildEncoder();
    ASSERT_TRUE(encoder) << encoder.error().description().toStdString();
    const auto decoder = loader.buildDecoder();
    ASSERT_TRUE(decoder) << decoder.error().description().toStdString();

    // [out, in, h, w] becomes [out, h, w, in].
    const std::vector<double> conv = model.modelValue("encoder.subsampling.layers.3.weight"); // [8, 8, 1, 1]
    const Array pointwise = encoder.value().subsampling.pointwise[0].weight;
    EXPECT_EQ(pointwise.shape(), (arraykit::Shape {8, 1, 1, 8}));
    EXPECT_EQ(valuesOf(pointwise), conv);
    const std::vector<double> first = model.modelValue("encoder.subsampling.layers.0.weight"); // [8, 1, 3, 3]
    EXPECT_EQ(encoder.value().subsampling.conv0.weight.shape(), (arraykit::Shape {8, 3, 3, 1}));
    EXPECT_EQ(valuesOf(encoder.value().subsampling.conv0.weight), first);

    const ConformerBlock& block = encoder.value().layers.at(0);
    EXPECT_EQ(block.conv.depthwise.shape(), (arraykit::Shape {128, 9, 1}));
    EXPECT_EQ(valuesOf(block.conv.depthwise), model.modelValue("encoder.layers.0.conv.depthwise_conv.weight"));
    EXPECT_EQ(valuesOf(block.conv.normInvStd), model.modelInvStd(0));
    EXPECT_EQ(valuesOf(block.normOut.bias), model.modelValue("encoder.layers.0.norm_out.bias"));
    EXPECT_EQ(block.ff1.linear1->outFeatures(), 256);
    EXPECT_EQ(block.attention.heads, 2);

    ASSERT_EQ(decoder.value().layers.size(), 2u);
    EXPECT_EQ(valuesOf(decoder.value().layers[1].bias), model.modelValue("decoder.lstm.bias_l1"));
    EXPECT_EQ(valuesOf(decoder.value().layers[0].wh), model.modelValue("decoder.lstm.weight_hh_l0"));
    EXPECT_EQ(valuesOf(decoder.value().jointOut.weight), model.modelValue("joint.head.weight"));
    EXPECT_EQ(decoder.value().blank, 16);
}

TEST(WeightLoader, AZeroRunningVarianceGivesTheInverseOfTheGuard)
{
    ReducedModel model(reducedConfig(), 24);
    model.setFloats("encoder.layers.0.conv.norm.running_var", {128}, std::vector<double>(128, 0.0));
    const auto encoder = loaderOf(model).buildEncoder();
    ASSERT_TRUE(encoder);
    const std::vector<float> inv = encoder.value().layers[0].conv.normInvStd.toVector<float>();
    EXPECT_NEAR(inv[0], 316.0, 2.0);
    EXPECT_EQ(inv[0], arraykit::floatFromBfloat16(arraykit::bfloat16FromFloat(inv[0])));
}

TEST(WeightLoader, LstmBiasesMustBeHalfPrecisionRecords)
{
    ReducedModel model(reducedConfig(), 25);
    Random random(1);
    model.setFiveValue("decoder.lstm.bias_ih_l0", 1, 128, random, 0.1);
    EXPECT_EQ(loadFailure(model),
        KlavonFailure(KlavonError::kindMismatch(
            "decoder.lstm.bias_ih_l0", KlavonTensorKind::float16, KlavonTensorKind::fiveValue)));
}

TEST(WeightLoader, PackedMatricesMustBeFiveValueRecords)
{
    ReducedModel model(reducedConfig(), 26);
    model.setFloats("encoder.layers.0.self_attn.q_proj", {128, 128}, std::vector<double>(128 * 128, 0.01));
    EXPECT_EQ(loadFailure(model),
        KlavonFailure(KlavonError::kindMismatch(
            "encoder.layers.0.self_attn.q_proj", KlavonTensorKind::fiveValue, KlavonTensorKind::float16)));
}

TEST(WeightLoader, RefusesTensorsShapedForAnotherModel)
{
    const ReducedModel base(reducedConfig(), 27);
    Random random(2);
    struct Case {
        const char* name;
        std::function<void(ReducedModel&)> change;
    };
    const Case cases[] = {
        {"encoder.layers.0.conv.depthwise_conv.weight",
            [](ReducedModel& m) {
                m.setFloats(
                    "encoder.layers.0.conv.depthwise_conv.weight", {128, 1, 7}, std::vector<double>(128 * 7, 0.1));
            }},
        {"encoder.layers.0.conv.depthwise_conv.weight",
            [](ReducedModel& m) {
                m.setFloats("encoder.layers.0.conv.depthwise_conv.weight", {128, 9}, std::vector<double>(128 * 9, 0.1));
            }},
        {"encoder.subsampling.layers.0.weight",
            [](ReducedModel& m) {
                m.setFloats("encoder.subsampling.layers.0.weight", {8, 3, 3}, std::vector<double>(72, 0.1));
            }},
        {"encoder.subsampling.linear.weight",
            [](ReducedModel& m) {
                m.setFloats("encoder.subsampling.linear.weight", {128, 120}, std::vector<double>(128 * 120, 0.1));
            }},
        {"decoder.lstm.bias_hh_l1",
            [](ReducedModel& m) { m.setFloats("decoder.lstm.bias_hh_l1", {127}, std::vector<double>(127, 0.1)); }},
        {"joint.head.bias",
            [](ReducedModel& m) { m.setFloats("joint.head.bias", {21}, std::vector<double>(21, 0.1)); }},
        {"joint.head.weight", [&](ReducedModel& m) { m.setFiveValue("joint.head.weight", 21, 24, random, 0.5); }},
        {"encoder.layers.0.self_attn.bias_u",
            [](ReducedModel& m) {
                m.setFloats("encoder.layers.0.self_attn.bias_u", {128}, std::vector<double>(128, 0.1));
            }},
        {"decoder.embedding.weight",
            [](ReducedModel& m) {
                m.setFloats("decoder.embedding.weight", {15, 32}, std::vector<double>(15 * 32, 0.1));
            }},
        {"encoder.layers.0.feed_forward1.linear2",
            [&](ReducedModel& m) { m.setFiveValue("encoder.layers.0.feed_forward1.linear2", 128, 384, random, 0.05); }},
    };
    for (const Case& c : cases) {
        ReducedModel model = base;
        c.change(model);
        const KlavonFailure failure = loadFailure(model);
        const KlavonError* e = corrupt(failure);
        ASSERT_NE(e, nullptr) << c.name << ": " << failure.description().toStdString();
        EXPECT_EQ(e->as<KlavonError::CorruptRecord>()->name, QString::fromLatin1(c.name))
            << failure.description().toStdString();
    }
    // The blank's own embedding row is allowed.
    ReducedModel withBlankRow = base;
    withBlankRow.setFloats("decoder.embedding.weight", {17, 32}, std::vector<double>(17 * 32, 0.1));
    EXPECT_EQ(loadFailure(withBlankRow), KlavonFailure());
}
