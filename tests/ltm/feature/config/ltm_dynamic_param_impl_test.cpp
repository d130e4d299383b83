/*
 * Exercises the configuration store through its payload interface: parameters set and read, and
 * operations on modes. Requests travel in LtmPayload objects whose content type must fit the
 * operation, so most tests pair a correct call with ones carrying the wrong type, no payload or an
 * unknown mode. The plain store serves for the path tests; the fixture uses a reader that has
 * already parsed the example file, because the mode operations need content.
 */
#include "ltm/feature/config/ltm_dynamic_param_impl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "log_capture.h"
#include "ltm/feature/config/dpi_xml_impl_v1.h"
#include "tests/ltm/feature/config/dpi_test_util.h"

namespace {

using ltmdpi::LtmConfiguration;

// Creates a value of type T inside the payload and returns the pointer to it, so a test can see
// what the store wrote there. The type given here is what the store checks against.
template <typename T>
T* Fill(LtmPayload& payload, const T& value) {
  T* held = nullptr;
  payload.CreatePayload(held);
  *held = value;
  return held;
}

// The store with the example file's modes: "default" and "outdoor".
class LtmDynamicParamImplStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ParseFile(store_, LtmFixture("ltm_config.xml")), 0); }
  // A reader, not the base store, since the base class cannot parse a file.
  ltmdpi::DpiXmlImplV1 store_;
  LogCapture log_;
};

TEST(LtmDynamicParamImplTest, PathRoundTripAndRefusals) {
  ltmdpi::LtmDynamicParamImpl store;
  EXPECT_EQ(store.Init(), 0);
  LtmPayload path;
  Fill(path, std::string("/vendor/etc/ltm_config.xml"));
  // The payload is a proper string; it is the parameter that cannot be set.
  EXPECT_EQ(store.SetParameter(ltmdpi::kModeList, path), -EINVAL);
  LtmPayload wrong;
  Fill(wrong, 7u);
  EXPECT_EQ(store.SetParameter(ltmdpi::kConfigPath, wrong), -EINVAL);
  ASSERT_EQ(store.SetParameter(ltmdpi::kConfigPath, path), 0);

  LtmPayload out;
  std::string* text = Fill(out, std::string());
  ASSERT_EQ(store.GetParameter(ltmdpi::kConfigPath, &out), 0);
  EXPECT_EQ(*text, "/vendor/etc/ltm_config.xml");

  LogCapture log;
  EXPECT_EQ(store.GetParameter(ltmdpi::kConfigPath, nullptr), -EINVAL);
  EXPECT_EQ(store.GetParameter(ltmdpi::kConfigPath, &wrong), -EINVAL);
  // The output payload is valid here, so the refusal is due to the enum value alone.
  EXPECT_EQ(store.GetParameter(static_cast<ltmdpi::DpiParamEnum>(5), &out), -EINVAL);
  EXPECT_TRUE(log.Contains("LtmDynamicParamImpl::GetParameter():"));
  EXPECT_TRUE(log.Contains("Can't operate on NULL payload"));
  EXPECT_TRUE(log.Contains("Could not access provided input payload!"));
  EXPECT_TRUE(log.Contains("Enum 5 not supported"));
}

// The store alone cannot read a file; only its readers can.
TEST(LtmDynamicParamImplTest, ParseIsTheReadersBusiness) {
  ltmdpi::LtmDynamicParamImpl store;
  LogCapture log;
  LtmPayload in;
  // Without an output payload the base store stops at its null check; the second call supplies one
  // and so gets as far as the unsupported operation.
  EXPECT_EQ(store.ProcessOps(ltmdpi::kParseConfig, in, nullptr), -EINVAL);
  EXPECT_TRUE(log.Contains("Can't operate on NULL payload"));
  LtmPayload out;
  Fill(out, true);
  EXPECT_EQ(store.ProcessOps(ltmdpi::kParseConfig, in, &out), -EINVAL);
  EXPECT_TRUE(log.Contains("Enum 2 not supported"));
}

TEST_F(LtmDynamicParamImplStoreTest, ModeListAppends) {
  LtmPayload out;
  auto* ids = Fill(out, std::vector<std::string>{"kept"});
  ASSERT_EQ(store_.GetParameter(ltmdpi::kModeList, &out), 0);
  ASSERT_EQ(ids->size(), 3u);
  EXPECT_EQ((*ids)[0], "kept");
  // Sorting starts after the first element, which leaves the check that "kept" stayed in front
  // meaningful.
  std::sort(ids->begin() + 1, ids->end());
  EXPECT_EQ((*ids)[1], "default");
  EXPECT_EQ((*ids)[2], "outdoor");
}

TEST_F(LtmDynamicParamImplStoreTest, ModeConfigByIdAndItsRefusals) {
  LtmConfiguration outdoor;
  ASSERT_EQ(GetMode(store_, "outdoor", &outdoor), 0);
  EXPECT_EQ(outdoor.lux_start_point, 2000);
  EXPECT_EQ(outdoor.brightness_strength, 320);

  LtmPayload in;
  Fill(in, std::string("night"));
  LtmPayload out;
  LtmConfiguration* held = nullptr;
  out.CreatePayload(held);
  // A marker value: finding 7 afterwards shows that a failed lookup did not write to the output.
  // An unknown mode gives -1, unlike the -EINVAL of a bad payload.
  held->brightness_strength = 7;
  EXPECT_EQ(store_.ProcessOps(ltmdpi::kGetModeConfig, in, &out), -1);
  EXPECT_EQ(held->brightness_strength, 7);  // untouched
  EXPECT_TRUE(log_.Contains("Could not find requested mode 'night'!"));

  LtmPayload wrong;
  Fill(wrong, true);
  EXPECT_EQ(store_.ProcessOps(ltmdpi::kGetModeConfig, wrong, &out), -EINVAL);
  EXPECT_TRUE(log_.Contains("Could not access provided input payload!"));
  LtmPayload known;
  Fill(known, std::string("default"));
  // The id must exist here, otherwise the lookup would fail before the output type is tested.
  EXPECT_EQ(store_.ProcessOps(ltmdpi::kGetModeConfig, known, &wrong), -EINVAL);
  EXPECT_TRUE(log_.Contains(
      "Could not acquire requested mode 'default': unable to accessprovided output payload!"));
  EXPECT_EQ(store_.ProcessOps(ltmdpi::kGetModeConfig, known, nullptr), -EINVAL);
}

TEST_F(LtmDynamicParamImplStoreTest, ModeSupportedAnswersInTheBool) {
  LtmPayload known;
  Fill(known, std::string("outdoor"));
  LtmPayload unknown;
  Fill(unknown, std::string("night"));
  LtmPayload out;
  // Starts as false, so the true below has to come from the store. The unknown mode must then set
  // it back to false even though that call returns an error.
  bool* supported = Fill(out, false);
  EXPECT_EQ(store_.ProcessOps(ltmdpi::kIsModeSupported, known, &out), 0);
  EXPECT_TRUE(*supported);
  EXPECT_EQ(store_.ProcessOps(ltmdpi::kIsModeSupported, unknown, &out), -EINVAL);
  EXPECT_FALSE(*supported);
  EXPECT_TRUE(log_.Contains("Mode night not supported ret -22"));

  LtmPayload text;
  Fill(text, std::string("x"));
  EXPECT_EQ(store_.ProcessOps(ltmdpi::kIsModeSupported, known, &text), -EINVAL);
  // The size is computed because std::string differs between standard libraries; -22 is -EINVAL.
  EXPECT_TRUE(log_.Contains("Faild to get output payload size " +
                            std::to_string(sizeof(std::string)) + " ret -22"));
  // The bool payload doubles as a wrongly typed input, hence the size of 1 in the log line.
  EXPECT_EQ(store_.ProcessOps(ltmdpi::kIsModeSupported, out, &out), -EINVAL);
  EXPECT_TRUE(log_.Contains("Faild to get input payload size 1 ret -22"));
}

TEST_F(LtmDynamicParamImplStoreTest, ModeMapIsACopy) {
  LtmPayload out;
  // The stale entry shows that the map is replaced, where the mode list above is appended to.
  auto* map = Fill(out, ltmdpi::LtmModeMap{{"stale", LtmConfiguration()}});
  ASSERT_EQ(store_.ProcessOps(ltmdpi::kGetModeMap, LtmPayload(), &out), 0);
  EXPECT_EQ(map->size(), 2u);
  EXPECT_EQ(map->count("stale"), 0u);
  EXPECT_FLOAT_EQ(map->max_load_factor(), 1.0f);
  LtmConfiguration outdoor;
  ASSERT_EQ(GetMode(store_, "outdoor", &outdoor), 0);
  EXPECT_EQ(Fields(map->at("outdoor")), Fields(outdoor));

  LtmPayload wrong;
  Fill(wrong, true);
  EXPECT_EQ(store_.ProcessOps(ltmdpi::kGetModeMap, LtmPayload(), &wrong), -EINVAL);
  EXPECT_TRUE(log_.Contains("Could not access provided output payload!"));
}

}  // namespace
