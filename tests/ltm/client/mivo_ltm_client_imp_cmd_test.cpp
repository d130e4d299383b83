// Every command code through the queue, against a recording feature: what the
// feature receives and what the requester reads, when the feature accepts and when
// it refuses.

#include <cerrno>
#include <vector>

#include "ltm/client/ltm_client_test_support.h"

namespace {

using LTM::LtmCommand;

// One command's expectations. A row's position in the table is its command code, so rows can't be
// reordered or left out without failing the table test.
struct Row {
  const char* name;
  // A function, not a stored record, so that each run gets a fresh one. The table test calls it up
  // to three times per row: for the code check, the accepted run and the refused run.
  std::function<LtmRecord()> record;
  // Compared whole and in order, so an extra, missing or swapped call fails. An empty list means
  // the feature must not be reached.
  std::vector<FeatureCall> calls;
  // Holds for the accepted run only. The refused runs are compared with "Failure" instead.
  std::string reply;
  // The call of `calls` that is made to fail (-1: none can), and the failure record
  // when the failure comes from the argument instead.
  int fail_at;
  // Left null where no argument is tested; the table test then skips that pass.
  std::function<LtmRecord()> bad_record = nullptr;
};

// `size` is the byte count the feature is given and `v` the value as "type:text", so a 64-bit 200
// is expected as 8 and "u64:200".
FeatureCall Set(uint32_t id, uint64_t size, const std::string& v) { return {'S', id, size, v}; }
// These queries answer text, so the size is that of a std::string object. A key such as "alpha"
// makes the expected value "str:alpha".
FeatureCall Get(uint32_t id, const std::string& key = "") {
  return {'G', id, sizeof(std::string), "str:" + key};
}
FeatureCall Op(uint32_t id, uint64_t size, const std::string& v) { return {'O', id, size, v}; }

// Seven 4-byte fields, 28 bytes. It doubles as the wrong payload of the Roi row, which takes 16.
LtmUserCtrlInfo Alpha() { return {1, 128, 0, 0, 0, 65535, 65535}; }
LTM::LtmRoiInfo Roi() { return {0, 0, 1080, 2400}; }

// The rows share one running client, so state carries over. On expects a single call because no
// frame rate has been set yet; after SetFrameRate, On would send the rate as well.
std::vector<Row> Rows() {
  using namespace LTM;
  // Text parameters are passed as std::string objects, so the expected size is the object's and
  // not the text's length: "outdoor" and "k=1" both give `s`.
  const uint64_t s = sizeof(std::string);
  // The width of a value depends on the parameter, not on the record: LtmVal gives u64 for Bl, u32
  // for SetFrameRate and a bool for HdrPresent, where 5 arrives as "bool:1". NitsToBl turns its
  // text into a double.
  return {
      {"On", [] { return LtmCmd(kLtmCmdOn); }, {Set(kLtmOn, 4, "u32:1")}, "Success", 0},
      {"ManualOn",
       [] { return LtmCmd(kLtmCmdManualOn); },
       {Set(kLtmManualOn, 4, "u32:1")},
       "Success",
       0},
      {"Off", [] { return LtmCmd(kLtmCmdOff); }, {Set(kLtmOff, 4, "u32:0")}, "Success", 0},
      {"Als",
       [] { return LtmVal(kLtmCmdAls, 70); },
       {Set(kLtmAlsControl, 8, "u64:70")},
       "Success",
       0,
       [] { return LtmCmd(kLtmCmdAls); }},
      {"Bl",
       [] { return LtmVal(kLtmCmdBl, 200); },
       {Set(kLtmBackLight, 8, "u64:200")},
       "Success",
       0,
       [] { return LtmCmd(kLtmCmdBl); }},
      {"UserAlpha",
       [] { return LtmRec(kLtmCmdUserAlpha, Alpha()); },
       {Set(kLtmUserControl, 28, "ctrl:1,128,0,0,0,65535,65535")},
       "Success",
       0,
       [] { return LtmRec(kLtmCmdUserAlpha, Roi()); }},
      {"Status", [] { return LtmCmd(kLtmCmdStatus); }, {Get(kLtmStatus)}, "LtmOff", 0},
      {"Roi",
       [] { return LtmRec(kLtmCmdRoi, Roi()); },
       {Set(kLtmRoi, 16, "roi:0,0,1080,2400")},
       "Success",
       0,
       [] { return LtmRec(kLtmCmdRoi, Alpha()); }},
      {"LutLog",
       [] { return LtmVal(kLtmCmdLutLog, 2); },
       {Set(kLtmLutLogLevel, 8, "u64:2")},
       "Success",
       0,
       [] { return LtmStr(kLtmCmdLutLog, "2"); }},
      {"Version", [] { return LtmCmd(kLtmCmdVersion); }, {Get(kLtmVersion)}, "2", 0},
      {"LuxStartPoint",
       [] { return LtmVal(kLtmCmdLuxStartPoint, 30); },
       {Set(kLtmLuxStartPoint, 8, "u64:30")},
       "Success",
       0,
       [] { return LtmCmd(kLtmCmdLuxStartPoint); }},
      {"GetLuxStartPoint",
       [] { return LtmCmd(kLtmCmdGetLuxStartPoint); },
       {Get(kLtmGetLuxStartPoint)},
       "40",
       0},
      {"ConstantAls",
       [] { return LtmVal(kLtmCmdConstantAls, 300); },
       {Set(kLtmAlsControl, 8, "u64:300")},
       "Success",
       0,
       [] { return LtmCmd(kLtmCmdConstantAls); }},
      // The constant of the row before (its refused run kept it).
      {"GetConstantAls", [] { return LtmCmd(kLtmCmdGetConstantAls); }, {}, "300", -1},
      {"UserMode",
       [] { return LtmStr(kLtmCmdUserMode, "outdoor"); },
       {Set(kLtmUserMode, s, "str:outdoor"), Get(kLtmGetLuxStartPoint),
        Set(kLtmLuxStartPoint, 8, "u64:40")},
       "Success",
       0,
       [] { return LtmVal(kLtmCmdUserMode, 1); }},
      {"GetUserMode", [] { return LtmCmd(kLtmCmdGetUserMode); }, {Get(kLtmUserMode)}, "outdoor", 0},
      {"EvtLogger",
       [] { return LtmVal(kLtmCmdEvtLogger, 1); },
       {},
       "Success",
       -1,
       [] { return LtmVal(kLtmCmdEvtLogger, 3); }},
      {"GetRuntimeResult",
       [] { return LtmStr(kLtmCmdGetRuntimeResult, "alpha"); },
       {Get(kLtmRuntimeResult, "alpha")},
       "alpha=31",
       0,
       [] { return LtmCmd(kLtmCmdGetRuntimeResult); }},
      {"RuntimeParameter",
       [] { return LtmStr(kLtmCmdRuntimeParameter, "k=1"); },
       {Set(kLtmRuntimeParameter, s, "str:k=1")},
       "Success",
       0,
       [] { return LtmCmd(kLtmCmdRuntimeParameter); }},
      {"GetSupportedFeatures",
       [] { return LtmCmd(kLtmCmdGetSupportedFeatures); },
       {Get(kLtmSupportedFeatures)},
       "FeatureVisibility",
       0},
      {"SetFrameRate",
       [] { return LtmVal(kLtmCmdSetFrameRate, 90); },
       {Set(kLtmFrameRate, 4, "u32:90")},
       "Success",
       0,
       [] { return LtmCmd(kLtmCmdSetFrameRate); }},
      {"GetFrameRate", [] { return LtmCmd(kLtmCmdGetFrameRate); }, {Get(kLtmFrameRate)}, "90", 0},
      {"BlToNits",
       [] { return LtmVal(kLtmCmdBlToNits, 500); },
       {Op(kLtmProcessBlToNits, 4, "u32:500")},
       "250.000000",
       0,
       [] { return LtmCmd(kLtmCmdBlToNits); }},
      {"NitsToBl",
       [] { return LtmStr(kLtmCmdNitsToBl, "250.5"); },
       {Op(kLtmProcessNitsToBl, 8, "f64:250.5")},
       "501",
       0,
       [] { return LtmStr(kLtmCmdNitsToBl, "abc"); }},
      {"SkipSaturation",
       [] { return LtmStr(kLtmCmdSkipSaturation, "1"); },
       {Set(kLtmSkipSaturation, s, "str:1")},
       "Success",
       0,
       [] { return LtmCmd(kLtmCmdSkipSaturation); }},
      {"UserFrameRate",
       [] { return LtmVal(kLtmCmdUserFrameRate, 60); },
       {Set(kLtmUserFrameRate, 4, "u32:60")},
       "Success",
       0,
       [] { return LtmCmd(kLtmCmdUserFrameRate); }},
      {"GetUserFrameRate",
       [] { return LtmCmd(kLtmCmdGetUserFrameRate); },
       {Get(kLtmUserFrameRate)},
       "60",
       0},
      {"UnsharpGainLtm",
       [] {
         // Two 4-byte fields, hence size 8. The bad record of this row carries the same 12 as a
         // plain value, which is refused because it is not an array.
         return LtmRec(kLtmCmdUnsharpGainLtm, LtmDataPayload<unsigned>{1, 12});
       },
       {Set(kLtmUnsharpGainLtm, 8, "gain:1,12")},
       "Success",
       0,
       [] { return LtmVal(kLtmCmdUnsharpGainLtm, 12); }},
      {"UnsharpGainDre",
       [] {
         // Zeros are a valid setting and must reach the feature like other values.
         return LtmRec(kLtmCmdUnsharpGainDre, LtmDataPayload<unsigned>{0, 0});
       },
       {Set(kLtmUnsharpGainDre, 8, "gain:0,0")},
       "Success",
       0,
       [] { return LtmRec(kLtmCmdUnsharpGainDre, Roi()); }},
      {"SatGain",
       [] {
         // 1.5 has an exact binary form, so its text can be compared without rounding.
         return LtmRec(kLtmCmdSatGain, LtmDataPayload<float>{1, 1.5f});
       },
       {Set(kLtmSatGain, 8, "sat:1,1.5")},
       "Success",
       0,
       [] { return LtmCmd(kLtmCmdSatGain); }},
      {"Suspend",
       [] { return LtmCmd(kLtmCmdSuspend); },
       {Set(kLtmSuspend, 0, "empty")},
       "Success",
       0},
      {"Resume", [] { return LtmCmd(kLtmCmdResume); }, {Set(kLtmResume, 0, "empty")}, "Success", 0},
      // Success needs a delivered frame: the histogram tests cover it.
      {"Histogram", [] { return LtmVal(kLtmCmdHistogram, 0x1000); }, {}, "Failure", -1},
      {"HistogramOff",
       [] { return LtmCmd(kLtmCmdHistogramOff); },
       {Set(kLtmHistOff, 0, "empty")},
       "Success",
       0},
      {"GammaTransfer",
       [] { return LtmVal(kLtmCmdGammaTransfer, 1); },
       {Set(kGammaTransfer, 4, "u32:1")},
       "Success",
       0,
       [] { return LtmVal(kLtmCmdGammaTransfer, 2); }},
      {"HdrPresent",
       [] { return LtmVal(kLtmCmdHdrPresent, 5); },
       {Set(kLtmSetHdrPresent, 1, "bool:1")},
       "Success",
       0,
       [] { return LtmCmd(kLtmCmdHdrPresent); }},
  };
}

class LtmCommandTable : public LtmClientFixture {
 protected:
  void SetUp() override {
    LtmClientFixture::SetUp();
    // Answers to the text queries, by parameter id, filled in before Start so that the client
    // can't query too early. "40" serves twice: as the GetLuxStartPoint reply and as the value
    // UserMode reads and sends on as "u64:40".
    feature().texts = {{kLtmStatus, "LtmOff"},
                       {kLtmVersion, "2"},
                       {kLtmGetLuxStartPoint, "40"},
                       {kLtmUserMode, "outdoor"},
                       {kLtmSupportedFeatures, "FeatureVisibility"},
                       {kLtmFrameRate, "90"},
                       {kLtmUserFrameRate, "60"}};
    // A fatal failure in SetUp keeps the test body from running against a client that never
    // started.
    ASSERT_EQ(Start(), 0);
  }
};

// Up to three passes per row: accepted, refused by the feature, refused for its argument.
TEST_F(LtmCommandTable, EveryCodeAcceptedAndRefused) {
  const std::vector<Row> rows = Rows();
  // A newly added command code fails here until it has a row.
  ASSERT_EQ(rows.size(), static_cast<size_t>(LTM::kLtmCmdMax));
  for (size_t code = 0; code < rows.size(); ++code) {
    const Row& row = rows[code];
    SCOPED_TRACE(row.name);
    ASSERT_EQ(row.record().cmd, code);

    feature().ClearCalls();
    EXPECT_EQ(Run(row.record()), row.reply);
    EXPECT_EQ(feature().Calls(), row.calls);

    // Rows with -1 have an empty `calls`, so indexing it would be out of bounds.
    if (row.fail_at >= 0) {
      const FeatureCall& failing = row.calls[row.fail_at];
      feature().Result(failing.kind, failing.id, -EOPNOTSUPP);
      feature().ClearCalls();
      EXPECT_EQ(Run(row.record()), "Failure");
      // The calls up to and including the failing one. For UserMode three expected calls shrink to
      // one: the client must stop at the first failure.
      std::vector<FeatureCall> upto(row.calls.begin(), row.calls.begin() + row.fail_at + 1);
      EXPECT_EQ(feature().Calls(), upto);
      // Rows share parameters, so a failure left in place would spread: Als and ConstantAls both
      // set kLtmAlsControl.
      feature().Result(failing.kind, failing.id, 0);
    }
    if (row.bad_record) {
      feature().ClearCalls();
      EXPECT_EQ(Run(row.bad_record()), "Failure");
      // The argument is checked before the feature is called at all.
      EXPECT_TRUE(feature().Calls().empty());
    }
  }
}

// A record without a reply descriptor gets no reply, whether it succeeds or not.
TEST_F(LtmCommandTable, NoDescriptorNoReply) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    // Zero means queued, not successful: the Histogram row is taken here too, although it fails
    // when it runs.
    ASSERT_EQ(client_->Post(row.record()), 0);
  }
  // The queue runs in order, so the rows above are done once this answers. A stray reply would be
  // read in place of one of these two texts.
  EXPECT_EQ(Run(LtmCmd(LTM::kLtmCmdStatus)), "LtmOff");
  EXPECT_EQ(Run(LtmCmd(LTM::kLtmCmdVersion)), "2");
}

TEST_F(LtmCommandTable, NitsToBlRefusesAnythingButAFiniteDecimal) {
  // "nan", "inf" and "0x10" are forms strtod would accept, and 1e999 overflows a double. "-1" and
  // "5000000000" are finite decimals but do not fit an unsigned 32-bit value, whose maximum is
  // 4294967295.
  for (const char* text :
       {"", "abc", "nan", "inf", "-inf", "1e999", "-1", "0x10", "12abc", "5000000000"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Run(LtmStr(LTM::kLtmCmdNitsToBl, text)), "Failure");
  }
  // Nothing clears the calls inside the loop, so this covers all ten texts.
  EXPECT_TRUE(feature().Calls().empty());
  // An exponent is allowed: 2.5e2 is 250 nits, which the fake doubles to 500.
  EXPECT_EQ(Run(LtmStr(LTM::kLtmCmdNitsToBl, "2.5e2")), "500");
}

TEST_F(LtmCommandTable, ArrayCommandsCheckTheRecord) {
  LtmRecord no_data = LtmCmd(LTM::kLtmCmdRoi);
  // Flag and size are right for a region; only the data is absent.
  no_data.is_array = true;
  no_data.data_size = sizeof(LTM::LtmRoiInfo);
  LtmRecord short_data = LtmRec(LTM::kLtmCmdUserAlpha, Alpha());
  // The payload stays whole and only the stated size shrinks, from 28 to 8, so the size check
  // alone must refuse it.
  short_data.data_size = 8;
  LtmRecord long_claim = LtmRec(LTM::kLtmCmdSatGain, LTM::LtmDataPayload<float>{1, 2.0f});
  // The payload has 8 bytes; believing the 64 would mean reading past its end.
  long_claim.data_size = 64;
  for (const LtmRecord& r : {no_data, short_data, long_claim}) {
    EXPECT_EQ(Run(r), "Failure");
  }
  EXPECT_TRUE(feature().Calls().empty());
}

}  // namespace
