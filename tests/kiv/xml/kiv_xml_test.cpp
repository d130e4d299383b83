// The Kiv parameter-file readers: every fixture of tests/data/kiv in one table (the
// valid file of each feature with the bytes it leaves at their block offsets, and each
// kind of bad file with its code), then the reader rules the table does not show.

#include <cutils/properties.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "disp_kiv.h"
#include "kiv/xml/cp.h"
#include "kiv/xml/nuro_hw_params.h"
#include "kiv/xml/rilo_hw_params.h"
#include "kiv/xml/tez_hw_params.h"
#include "log_capture.h"
#include "mivo_capped_file.h"
#include "mivo_platform/properties_test.h"

namespace {

// Picks the reader class, the block size and the table offsets in MakeReader, BlockSize and
// TableOffsets. Each of these tests for kRilo and kTez and treats the rest as kNuro, so a new
// value needs a branch in all three.
enum class Feature { kRilo, kTez, kNuro };

// Fill for the block before a read. It is not zero, so a field the reader set to 0 can be told
// from one it never wrote.
constexpr uint8_t kUntouched = 0xEE;

// One value the block holds after a read: u = u32, i = i32, q = u64, d = f64.
struct Byte {
  size_t offset;
  // Also fixes how many bytes ExpectByte copies: 4 for u and i, 8 for q and d. A letter outside
  // these four is read as an f64.
  char kind;
  // One double serves all four kinds: it holds each u32 and i32 exactly, but a u64 only up to
  // 2^53, so a larger q value could not be listed here.
  double value;
};
struct TableAt {
  size_t offset;  // of the pointer
  // The size is also the number of entries read through the pointer, so it must not exceed the
  // length of the table the reader allocated.
  std::vector<uint32_t> values;
};
struct ModeIs {
  // Index into the array that DynamicConfigureParameters fills, so it has to stay below
  // NUROHWParams::kModes.
  int mode;
  // For a value other than kNuroOpModeDefined, ExpectMode stops after comparing this field, and
  // the members below are only placeholders.
  uint32_t op_mode;
  uint32_t contrast, delay, scene;
  std::vector<uint32_t> input, output;
};

struct Row {
  const char* file;  // below tests/data/kiv
  Feature feature;
  // Result of ConfigureParameters or, for a Nuro file where that gives 0, of
  // DynamicConfigureParameters. With a nonzero code the lists below are not looked at; the block
  // must then be wholly unwritten.
  int code;
  std::vector<Byte> bytes = {};
  std::vector<TableAt> tables = {};
  std::vector<ModeIs> modes = {};
  // Offsets the reader must leave as they were.
  std::vector<size_t> kept = {};
};

// Offsets of the table pointers in each block. FreeRead releases the table behind each one after a
// good read, even where a row lists no table values, so a pointer missing here would leak its
// table.
const std::vector<size_t> kRiloTables = {176, 184, 200, 208};
const std::vector<size_t> kTezTables = {16, 24, 48, 56, 112, 120};
const std::vector<size_t> kNuroTables = {40, 48, 64, 72, 88, 96};

// MIVO_TEST_DATA replaces "tests/data" when it is set; without it the path is relative, so the
// tests must then run from the directory that holds tests/data.
std::string DataPath(const std::string& file) {
  const char* dir = getenv("MIVO_TEST_DATA");
  return std::string(dir ? dir : "tests/data") + "/kiv/" + file;
}

// One parameter at its low, mid and high quality, whose records lie 56 bytes apart: base 8 gives
// offsets 8, 64 and 120. The bases in use run from 8 to 56, so the last value starts at 56 + 112 =
// 168, below the first table pointer at 176.
std::vector<Byte> RiloQuality(size_t base, char kind, double low, double mid, double high) {
  return {{base, kind, low}, {base + 56, kind, mid}, {base + 112, kind, high}};
}

std::vector<Byte> Join(std::vector<std::vector<Byte>> parts) {
  std::vector<Byte> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The 5 at offset 192 equals the size of the tables at 176 and 184, and the 4 at 216 that of the
// tables at 200 and 208. A fixture with longer tables needs both places changed.
const std::vector<Byte> kRiloBytes = Join({
    {{4, 'u', 600}, {192, 'u', 5}, {216, 'u', 4}, {220, 'u', 3000}},
    RiloQuality(8, 'u', 600, 650, 700),
    RiloQuality(12, 'u', 1000, 1010, 1020),
    RiloQuality(16, 'u', 10, 20, 30),
    RiloQuality(20, 'u', 1, 2, 3),
    RiloQuality(24, 'd', 0.25, 0.5, 0.75),
    RiloQuality(32, 'i', -1, 0, 1),
    RiloQuality(36, 'u', 4, 5, 6),
    RiloQuality(40, 'u', 7, 8, 9),
    RiloQuality(44, 'u', 11, 12, 13),
    RiloQuality(48, 'u', 14, 15, 16),
    RiloQuality(52, 'u', 17, 18, 19),
    RiloQuality(56, 'u', 21, 22, 23),
});
const std::vector<TableAt> kRiloTableValues = {{184, {0, 64, 128, 192, 255}},
                                               {176, {0, 40, 180, 520, 1023}},
                                               {200, {0, 300, 700, 1023}},
                                               {208, {0, 250, 650, 1023}}};

// The counts here agree with kTezTableValues: 3 at offset 64 for the tables at 48 and 56, 2 at 32
// for those at 16 and 24, and 2 at 128 for those at 112 and 120.
const std::vector<Byte> kTezBytes = {
    {64, 'u', 3},   {32, 'u', 2},    {4, 'u', 5},    {8, 'u', 6},      {0, 'u', 100},
    {12, 'u', 200}, {36, 'u', 7},    {40, 'u', 650}, {68, 'u', 70},    {72, 'u', 0},
    {80, 'q', 1},   {88, 'u', 4000}, {92, 'u', 350}, {96, 'u', 20000}, {100, 'u', 620},
    {128, 'u', 2},  {104, 'u', 800}, {44, 'u', 0},   {76, 'u', 0},     {108, 'u', 0},
};
const std::vector<TableAt> kTezTableValues = {{48, {0, 512, 1023}}, {56, {0, 600, 1023}},
                                              {16, {0, 10000}},     {24, {0, 9000}},
                                              {112, {0, 100}},      {120, {4, 1}}};

// Maximum brightness 1023: LowBrightnessCutoff 500 is held at (1023 + 1) * 100 / 256.
const std::vector<Byte> kNuroBytes = {
    {0, 'u', 400},  {8, 'u', 0},   {12, 'u', 1}, {16, 'u', 255}, {20, 'u', 1},  {24, 'q', 1},
    {32, 'u', 100}, {36, 'u', 12}, {56, 'u', 2}, {80, 'u', 3},   {104, 'u', 2},
};
const std::vector<TableAt> kNuroTableValues = {{40, {0, 255}},      {48, {100, 60}},
                                               {64, {0, 100, 200}}, {72, {0, 10, 30}},
                                               {88, {0, 50}},       {96, {8, 2}}};
// The modes come from the same file as kNuroBytes. Numbers 1 and 9 show that an entry without a
// usable mode is reported as undefined rather than failing the whole read.
const std::vector<ModeIs> kNuroModes = {
    {0, kNuroOpModeDefined, 90, 2, 5, {0, 128}, {0, 20}},
    {1, kNuroOpModeUndefined, 0, 0, 0, {}, {}},
    {3, kNuroOpModeDefined, 150, 4, 20, {0, 64, 255}, {0, 15, 40}},  // the first mode 3
    {5, kNuroOpModeUndefined, 0, 0, 0, {}, {}},                      // a table missing
    {9, kNuroOpModeUndefined, 0, 0, 0, {}, {}},
};

// Copies the vectors above when it is initialised, and objects of one source file are initialised
// from top to bottom, so it has to stay below them. Members left out of a row stay empty and are
// not checked.
const std::vector<Row> kRows = {
    {"root/vendor/etc/RILO_calib_kivlcd.xml",
     Feature::kRilo,
     0,
     kRiloBytes,
     kRiloTableValues,
     {},
     {0, 224, 228, 232, 236}},
    {"root/vendor/etc/TEZ_calib_kivlcd.xml", Feature::kTez, 0, kTezBytes, kTezTableValues},
    {"root/vendor/etc/TEZ_calib_kivoled.xml", Feature::kTez, 0, {{104, 'u', 300}}},
    {"root/vendor/etc/NURO_calib_kivoled.xml",
     Feature::kNuro,
     0,
     kNuroBytes,
     kNuroTableValues,
     kNuroModes,
     {4}},
    {"cases/rilo_group_id_prefix.xml", Feature::kRilo, 0, {{220, 'u', 3000}}},
    {"cases/rilo_high_correlation_first.xml", Feature::kRilo, 0,
     Join({RiloQuality(16, 'u', 14, 15, 16), RiloQuality(48, 'u', 14, 15, 16)})},
    {"cases/nuro_no_default.xml",
     Feature::kNuro,
     0,
     {{36, 'u', 10}, {20, 'u', 3}, {0, 'u', 400}},
     {},
     {{0, kNuroOpModeUndefined, 0, 0, 0, {}, {}}, {3, kNuroOpModeUndefined, 0, 0, 0, {}, {}}}},
    // Each kind of bad file, with its code.
    {"cases/rilo_missing_element.xml", Feature::kRilo, -EINTR},
    {"cases/tez_wrong_group_id.xml", Feature::kTez, -ENXIO},
    {"cases/rilo_group_id_too_short.xml", Feature::kRilo, -ENXIO},
    {"cases/nuro_one_value_short.xml", Feature::kNuro, -ENXIO},
    {"cases/rilo_line_break_without_blank.xml", Feature::kRilo, -ENXIO},
    {"cases/tez_length_zero.xml", Feature::kTez, -ESRCH},
    {"cases/nuro_no_units.xml", Feature::kNuro, -E2BIG},
    {"cases/rilo_wrong_units.xml", Feature::kRilo, -ENXIO},
    {"cases/tez_length_beyond_text.xml", Feature::kTez, -ENXIO},
    {"cases/rilo_not_finite.xml", Feature::kRilo, -ENXIO},
    {"cases/not_xml.xml", Feature::kRilo, -1},
    {"cases/no_such_file.xml", Feature::kTez, -1},
};

std::unique_ptr<CP> MakeReader(Feature f, uint32_t max_brightness) {
  if (f == Feature::kRilo) return std::make_unique<RILOHWParams>(max_brightness);
  if (f == Feature::kTez) return std::make_unique<TEZHWParams>(max_brightness);
  return std::make_unique<NUROHWParams>(max_brightness);
}

size_t BlockSize(Feature f) {
  if (f == Feature::kRilo) return sizeof(RILOConfigType);
  if (f == Feature::kTez) return sizeof(TEZConfigType);
  return sizeof(NUROConfigType);
}

// Returns a reference to one of the constants above, so a caller can loop over it without a copy.
const std::vector<size_t>& TableOffsets(Feature f) {
  if (f == Feature::kRilo) return kRiloTables;
  if (f == Feature::kTez) return kTezTables;
  return kNuroTables;
}

// The block is plain bytes, so the pointer is copied out with memcpy instead of being read through
// a cast, which would break the aliasing rules. ExpectByte reads its numbers the same way.
uint32_t* PointerAt(const std::vector<uint8_t>& block, size_t offset) {
  uint32_t* p = nullptr;
  memcpy(&p, block.data() + offset, sizeof(p));
  return p;
}

void ExpectByte(const std::vector<uint8_t>& block, const Byte& b) {
  SCOPED_TRACE("offset " + std::to_string(b.offset));
  const uint8_t* at = block.data() + b.offset;
  if (b.kind == 'u') {
    uint32_t v;
    memcpy(&v, at, 4);
    EXPECT_EQ(v, static_cast<uint32_t>(b.value));
  } else if (b.kind == 'i') {
    int32_t v;
    memcpy(&v, at, 4);
    EXPECT_EQ(v, static_cast<int32_t>(b.value));
  } else if (b.kind == 'q') {
    uint64_t v;
    memcpy(&v, at, 8);
    EXPECT_EQ(v, static_cast<uint64_t>(b.value));
  } else {
    double v;
    memcpy(&v, at, 8);
    // Exact comparison works because 0.25, 0.5 and 0.75 have exact binary forms. A fixture value
    // such as 0.1 would have to be parsed to the same nearest double.
    EXPECT_EQ(v, b.value);
  }
}

// After a read the tables are the caller's: those of the block and of the defined modes.
void FreeRead(const std::vector<uint8_t>& block, Feature f, NURODynamicConfigType* modes) {
  for (size_t offset : TableOffsets(f)) {
    uint32_t* p = PointerAt(block, offset);
    // The block is const here and keeps the old address, so calling this twice on one block would
    // free the tables twice.
    CP::FreeArray(p);
  }
  for (int i = 0; i < NUROHWParams::kModes; ++i) {
    // The table pointers of a mode that is not defined are not touched; only a defined mode hands
    // tables over.
    if (modes[i].op_mode != kNuroOpModeDefined) continue;
    CP::FreeArray(modes[i].power_save_ratio_input);
    CP::FreeArray(modes[i].power_save_ratio_output);
  }
}

void ExpectMode(const NURODynamicConfigType& r, const ModeIs& m) {
  SCOPED_TRACE("mode " + std::to_string(m.mode));
  EXPECT_EQ(r.op_mode, m.op_mode);
  if (m.op_mode != kNuroOpModeDefined) return;
  EXPECT_EQ(r.contrast_strength, m.contrast);
  EXPECT_EQ(r.lut_update_delay_count, m.delay);
  EXPECT_EQ(r.static_scene_threshold, m.scene);
  // Must hold before the vectors below are built, since they read m.input.size() and
  // m.output.size() entries through the pointers. The single length covers both tables, so a
  // ModeIs needs input and output of equal size.
  ASSERT_EQ(r.power_save_ratio_table_length, m.input.size());
  EXPECT_EQ(
      std::vector<uint32_t>(r.power_save_ratio_input, r.power_save_ratio_input + m.input.size()),
      m.input);
  EXPECT_EQ(
      std::vector<uint32_t>(r.power_save_ratio_output, r.power_save_ratio_output + m.output.size()),
      m.output);
  // Both numbers are fixed here instead of in ModeIs, so a file whose defined modes are checked
  // must have 1 and 100 in its main parameters.
  EXPECT_EQ(r.enable_gradient_detection, 1u);  // the main parameters'
  EXPECT_EQ(r.gradient_detection_threshold, 100u);
}

TEST(KivXmlFiles, EveryFixtureReadsAsExpected) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.file);
    std::vector<uint8_t> block(BlockSize(row.feature), kUntouched);
    NURODynamicConfigType modes[NUROHWParams::kModes] = {};
    // The 400 expected at offset 0 of the Nuro block depends on this 1023; another brightness
    // would need another value in the table.
    auto reader = MakeReader(row.feature, 1023);
    std::string path = DataPath(row.file);
    int ret = reader->ConfigureParameters(path, block.data());
    // The modes are read from the file the first call loaded, and they take over some of its main
    // parameters, so this call comes second and only after a 0.
    if (ret == 0 && row.feature == Feature::kNuro) ret = reader->DynamicConfigureParameters(modes);
    // An ASSERT leaves the test function, so the first row with a wrong code also keeps the rows
    // after it from running.
    ASSERT_EQ(ret, row.code);
    if (row.code != 0) {
      // Compares the whole block, so a reader that stored some fields before finding the bad one
      // fails here. A bad Nuro file in the table must therefore fail in the first call, before the
      // block is filled.
      EXPECT_EQ(block, std::vector<uint8_t>(block.size(), kUntouched));  // nothing loaded
      continue;
    }
    for (const Byte& b : row.bytes) ExpectByte(block, b);
    // Looks at the first byte at each offset only, which is enough to notice a small number stored
    // there, as its low byte would replace 0xEE.
    for (size_t offset : row.kept) EXPECT_EQ(block[offset], kUntouched) << offset;
    for (const TableAt& t : row.tables) {
      const uint32_t* p = PointerAt(block, t.offset);
      ASSERT_NE(p, nullptr) << t.offset;
      EXPECT_EQ(std::vector<uint32_t>(p, p + t.values.size()), t.values) << t.offset;
    }
    for (const ModeIs& m : row.modes) ExpectMode(modes[m.mode], m);
    FreeRead(block, row.feature, modes);
  }
}

// ---- Reader rules ------------------------------------------------------------------

// A reader over a file written for the test.
class CpTest : public ::testing::Test {
 protected:
  // Runs after every test of the fixture; where no file was written, unlink just fails and the
  // result is ignored.
  void TearDown() override { unlink(path_.c_str()); }
  int Load(const std::string& text) {
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before ParseXML opens it.
    std::ofstream(path_) << text;
    return reader_.ParseXML(path_.c_str());
  }
  // The process id keeps test processes running at the same time from overwriting each other's
  // file. Within one process the tests reuse the name in turn.
  std::string path_ = "/tmp/kiv_cp_test_" + std::to_string(getpid()) + ".xml";
  TEZHWParams reader_;
};

TEST_F(CpTest, UnitsWords) {
  ASSERT_EQ(Load(R"(<Group id="x"><a units="integer"/><b units="uint32"/><c units="long"/>
                    <d units="double"/><e units=""/><f units="float"/><g/></Group>)"),
            0);
  EXPECT_EQ(reader_.GetElementUnits("a"), kCpInt);
  EXPECT_EQ(reader_.GetElementUnits("b"), kCpUint);
  EXPECT_EQ(reader_.GetElementUnits("c"), kCpLong);
  EXPECT_EQ(reader_.GetElementUnits("d"), kCpDouble);
  // An empty units attribute means hexadecimal, which differs from having no attribute at all, as
  // "g" shows two lines below.
  EXPECT_EQ(reader_.GetElementUnits("e"), kCpHex);
  EXPECT_EQ(reader_.GetElementUnits("f"), kCpOther);
  EXPECT_EQ(reader_.GetElementUnits("g"), kCpNoUnits);
  EXPECT_EQ(reader_.GetElementUnits("h"), kCpNotFound);
}

// Comments and text between elements are passed over; names match by their start.
TEST_F(CpTest, OnlyElementsAreWalked) {
  // "Lux" is the start of LuxEnd and also of the comment's text, so a reader that took comments
  // for elements would not arrive at 7.
  ASSERT_EQ(Load("<Group id=\"x\"><!--Lux in a comment-->text<LuxEnd>7</LuxEnd></Group>"), 0);
  int v = 0;
  EXPECT_EQ(reader_.GetIntegerValue("Lux", &v), 0);
  EXPECT_EQ(v, 7);
}

TEST_F(CpTest, ModesByIdFirstOfTwoAndMissingIdIsZero) {
  ASSERT_EQ(Load(R"(<Group id="x"><mode><v>0</v></mode><mode id="2"><v>21</v></mode>
                    <mode id="2"><v>22</v></mode></Group>)"),
            0);
  // Starts at -1 because the first mode holds 0; a read that stored nothing would otherwise pass.
  int v = -1;
  // Moves the reader into the mode, and GetIntegerValue then searches inside it. TraverseToParent
  // has to follow before the next mode can be looked up, since the modes are siblings.
  ASSERT_EQ(reader_.TraverseToNode("mode", 0), 0);
  EXPECT_EQ(reader_.GetIntegerValue("v", &v), 0);
  EXPECT_EQ(v, 0);
  ASSERT_EQ(reader_.TraverseToParent(), 0);
  ASSERT_EQ(reader_.TraverseToNode("mode", 2), 0);
  EXPECT_EQ(reader_.GetIntegerValue("v", &v), 0);
  EXPECT_EQ(v, 21);
  ASSERT_EQ(reader_.TraverseToParent(), 0);
  EXPECT_EQ(reader_.TraverseToNode("mode", 1), kCpNotFound);
}

TEST_F(CpTest, ValuesThatDoNotConvertAreRefused) {
  int i = 0;
  unsigned u = 0;
  double d = 0;
  uint32_t x = 0;
  long l = 0;
  EXPECT_EQ(reader_.AddValueOfType("12abc", &i, kCpInt), 0);  // as far as it goes
  EXPECT_EQ(i, 12);
  EXPECT_EQ(reader_.AddValueOfType("abc", &i, kCpInt), kCpBadContent);
  // 4294967296 is 2^32, one more than a u32 can hold; cut to 32 bits it would pass as 0.
  EXPECT_EQ(reader_.AddValueOfType("4294967296", &u, kCpUint), kCpBadContent);
  EXPECT_EQ(reader_.AddValueOfType("99999999999", &i, kCpInt), kCpBadContent);
  // strtoul and its relatives accept a minus sign and wrap the result, so a negative text needs a
  // refusal of its own.
  EXPECT_EQ(reader_.AddValueOfType("-1", &u, kCpUint), kCpBadContent);
  EXPECT_EQ(reader_.AddValueOfType("inf", &d, kCpDouble), kCpBadContent);
  EXPECT_EQ(reader_.AddValueOfType("nan", &d, kCpDouble), kCpBadContent);
  // Well-formed, but too large for a double: conversion overflows to infinity, so it is refused as
  // "inf" is.
  EXPECT_EQ(reader_.AddValueOfType("1e999", &d, kCpDouble), kCpBadContent);
  EXPECT_EQ(reader_.AddValueOfType("1.5", &d, kCpDouble), 0);
  EXPECT_EQ(reader_.AddValueOfType("ff", &x, kCpHex), 0);
  EXPECT_EQ(x, 255u);
  // Needs more than 32 bits, so it passes only where long has 64.
  EXPECT_EQ(reader_.AddValueOfType("-9000000000", &l, kCpLong), 0);
  EXPECT_EQ(reader_.AddValueOfType("1", &i, kCpOther), kCpBadContent);
}

TEST_F(CpTest, ArraysCountsAndTextBounds) {
  ASSERT_EQ(
      Load(
          R"(<Group id="x"><t units="uint">1 2 3 4</t><w units="uint">12345678901234567 1</w></Group>)"),
      0);
  unsigned* values = nullptr;
  EXPECT_EQ(reader_.ParseArrayElement<unsigned>("t", kCpUint, &values, 0), kCpBadParams);
  EXPECT_EQ(reader_.ParseArrayElement<unsigned>("t", kCpUint, &values, 5), kCpBadContent);
  // After a refusal the caller's pointer is still null, so there is nothing to free on the error
  // paths.
  EXPECT_EQ(values, nullptr);
  // More values than seven characters can hold: refused before anything is allocated.
  EXPECT_EQ(reader_.ParseArrayElement<unsigned>("t", kCpUint, &values, 1 << 30), kCpBadContent);
  // A type that does not fit the array's element is refused, not written past it.
  int* ints = nullptr;
  EXPECT_EQ(reader_.ParseAsArray<int>("t", kCpDouble, &ints, 2), kCpBadContent);
  // A piece is cut to 14 characters, which no longer fits a u32.
  EXPECT_EQ(reader_.ParseArrayElement<unsigned>("w", kCpUint, &values, 2), kCpBadContent);
  // Asking for fewer values than the text holds is accepted: the 4 is left unread. The array now
  // belongs to the caller, hence the FreeArray at the end.
  ASSERT_EQ(reader_.ParseArrayElement<unsigned>("t", kCpUint, &values, 3), 0);
  EXPECT_EQ(std::vector<unsigned>(values, values + 3), (std::vector<unsigned>{1, 2, 3}));
  CP::FreeArray(values);
}

// A file above the cap is refused with one line, as a missing one is; one at the cap
// is read.
TEST_F(CpTest, FilesAboveTheCapAreRefusedLikeMissingOnes) {
  const std::string head = "<Group><a>1</a>";
  const std::string tail = "</Group>";
  for (size_t size : {kMivoMaxConfigFileBytes, kMivoMaxConfigFileBytes + 1}) {
    SCOPED_TRACE(size);
    // Pads with blanks between the elements until the text is exactly size bytes. The closing tag
    // ends the file, so a reader that silently cut the text at the cap would find no end of Group.
    std::string text = head + std::string(size - head.size() - tail.size(), ' ') + tail;
    // Made anew in each round, so the counts below cover this one load.
    LogCapture logs;
    const int ret = Load(text);
    if (size <= kMivoMaxConfigFileBytes) {
      EXPECT_EQ(ret, 0);
      int v = 0;
      EXPECT_EQ(reader_.GetIntegerValue("a", &v), 0);
      EXPECT_EQ(v, 1);
      continue;
    }
    EXPECT_EQ(ret, kCpNotParsed);
    EXPECT_EQ(logs.Count("larger than 1048576 bytes"), 1u);
    EXPECT_EQ(logs.Lines().size(), 1u);
  }
  LogCapture logs;
  EXPECT_EQ(reader_.ParseXML("/nonexistent/kiv.xml"), kCpNotParsed);
  EXPECT_EQ(logs.Lines().size(), 1u);
}

TEST_F(CpTest, NothingAnswersBeforeALoad) {
  int v = 0;
  char id[100];
  EXPECT_EQ(reader_.GetIntegerValue("a", &v), kCpNotParsed);
  EXPECT_EQ(reader_.GetGroupID(id), kCpNotParsed);
  // The same call gives -EOPNOTSUPP once a file is loaded, so the check for a loaded file comes
  // first. Neither answer needs the modes array, hence the null pointer.
  EXPECT_EQ(reader_.DynamicConfigureParameters(nullptr), kCpNotParsed);
  ASSERT_EQ(Load("<Group><a>1</a></Group>"), 0);
  EXPECT_EQ(reader_.GetGroupID(id), kCpNoType);  // a root without "id"
  EXPECT_EQ(reader_.DynamicConfigureParameters(nullptr), -EOPNOTSUPP);
  EXPECT_EQ(Load("<Other/>"), kCpNotFound);
}

TEST(KivXmlNuro, CutoffBoundIsComputedIn64Bits) {
  // In 32 bits, 0xFFFFFFFF + 1 would wrap to 0 and pull the cutoff down to 0. In 64 bits the bound
  // is 2^32 * 100 / 256 = 1677721600, so the file's 500 stands. For 1023 the bound is 400, and for
  // 0 it is 100 / 256 = 0.
  for (uint32_t max : {1023u, 0xFFFFFFFFu, 0u}) {
    SCOPED_TRACE(max);
    NUROHWParams reader(max);
    std::vector<uint8_t> block(sizeof(NUROConfigType), 0);
    std::string path = DataPath("root/vendor/etc/NURO_calib_kivoled.xml");
    ASSERT_EQ(reader.ConfigureParameters(path, block.data()), 0);
    uint32_t cutoff;
    memcpy(&cutoff, block.data(), 4);
    EXPECT_EQ(cutoff, std::min<uint64_t>(500, (uint64_t{max} + 1) * 100 / 256));
    for (size_t offset : kNuroTables) {
      uint32_t* p = PointerAt(block, offset);
      CP::FreeArray(p);
    }
  }
}

TEST(KivXmlDump, ParsedValuesAreShownAtInformationLevel) {
  // Has to exist before the read, as the lines looked for are written during ConfigureParameters.
  LogCapture log;
  RILOHWParams reader;
  std::vector<uint8_t> block(sizeof(RILOConfigType), 0);
  std::string path = DataPath("root/vendor/etc/RILO_calib_kivlcd.xml");
  ASSERT_EQ(reader.ConfigureParameters(path, block.data()), 0);
  EXPECT_TRUE(log.Contains("CP::Dump():"));
  EXPECT_TRUE(log.Contains("Printing out the parsed parameters for RILO"));
  EXPECT_TRUE(log.Contains("LuxEndPoint____________________= 3000"));
  // One parameter at its three qualities on a single line, with six decimals and a blank after
  // each number; these are the f64 values kRiloBytes lists from offset 24.
  EXPECT_TRUE(log.Contains("0.250000 0.500000 0.750000 "));
  for (size_t offset : kRiloTables) {
    uint32_t* p = PointerAt(block, offset);
    CP::FreeArray(p);
  }
}

// With "vendor.display.nuro.config_print" set, the Nuro modes are shown as read.
TEST(KivXmlDump, NuroModesWhenAskedFor) {
  // Set before the reader is made and cleared only after both reads, so it holds wherever in that
  // span the reader asks for it.
  property_set("vendor.display.nuro.config_print", "1");
  LogCapture log;
  NUROHWParams reader(1023);
  std::vector<uint8_t> block(sizeof(NUROConfigType), 0);
  NURODynamicConfigType modes[NUROHWParams::kModes] = {};
  std::string path = DataPath("root/vendor/etc/NURO_calib_kivoled.xml");
  ASSERT_EQ(reader.ConfigureParameters(path, block.data()), 0);
  ASSERT_EQ(reader.DynamicConfigureParameters(modes), 0);
  // Properties outlive a test, so without this later tests in the process would print the modes
  // too.
  MivoPropertiesReset();
  EXPECT_TRUE(log.Contains("Printing out the dynamic mode parameters for NURO"));
  EXPECT_TRUE(log.Contains("Printing mode-0 configuration"));
  EXPECT_TRUE(log.Contains("mode-1: not defined or invalid"));
  EXPECT_TRUE(log.Contains("ContrastStrength_______________= 150"));  // mode 3
  FreeRead(block, Feature::kNuro, modes);
}

}  // namespace
