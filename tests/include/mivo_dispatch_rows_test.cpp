// The table checks refuse a dropped, a repeated and a stray row while compiling; the
// lookups find rows in any order.

#include "mivo_dispatch_rows.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// kRed to kBlue run from 1 to 3 without a gap, and kStray lies well outside, so a table can cover
// the range and still hold a row too many.
enum class Colour : uint8_t { kRed = 1, kGreen = 2, kBlue = 3, kStray = 9 };
enum Plain : uint32_t { kPlainA = 0, kPlainB = 1, kPlainC = 2 };

using ColourRow = MivoDispatchRow<Colour, int>;

// Each handler equals its key's value, so a lookup that lands on the wrong row shows in the
// number.
constexpr ColourRow kWhole[] = {{Colour::kBlue, 3}, {Colour::kRed, 1}, {Colour::kGreen, 2}};
constexpr ColourRow kMissing[] = {{Colour::kRed, 1}, {Colour::kBlue, 3}};
// All three colours are present, so the second kGreen is the sole reason for this table to be
// refused.
constexpr ColourRow kRepeated[] = {
    {Colour::kRed, 1}, {Colour::kGreen, 2}, {Colour::kBlue, 3}, {Colour::kGreen, 4}};
constexpr ColourRow kStrayRow[] = {
    {Colour::kRed, 1}, {Colour::kGreen, 2}, {Colour::kBlue, 3}, {Colour::kStray, 9}};

static_assert(MivoRowsCover<Colour::kRed, Colour::kBlue>(kWhole), "any order covers");
static_assert(!MivoRowsCover<Colour::kRed, Colour::kBlue>(kMissing), "a dropped row");
static_assert(!MivoRowsCover<Colour::kRed, Colour::kBlue>(kRepeated), "a repeated row");
static_assert(!MivoRowsCover<Colour::kRed, Colour::kBlue>(kStrayRow), "a row past the last");
// The range is 2 to 3 here, which leaves the kRed row, 1, outside it.
static_assert(!MivoRowsCover<Colour::kGreen, Colour::kBlue>(kWhole), "a row before the first");

static_assert(MivoRowsDistinct(kWhole) && MivoRowsDistinct(kMissing), "part of an enum");
// This check takes no range, so the row that fails the cover check above passes here.
static_assert(MivoRowsDistinct(kStrayRow), "distinct rows anywhere in the enum");
static_assert(!MivoRowsDistinct(kRepeated), "a repeated row in a partial table");

static_assert(MivoRowOf(kWhole, Colour::kGreen).handler == 2, "found while compiling");
static_assert(MivoFindRow(kMissing, Colour::kGreen) == nullptr, "no row");
static_assert(MivoFindHandler(kWhole, Colour::kBlue) == 3, "the row's handler");
static_assert(MivoFindHandler(kMissing, Colour::kGreen) == 0, "a null handler without a row");

// An unscoped enum at its edges: one value and a full range.
struct PlainRow {
  // This row type has a name in place of a handler, so the cover check and MivoFindRow must get by
  // with the key alone.
  Plain key;
  const char* name;
};
constexpr PlainRow kPlain[] = {{kPlainC, "c"}, {kPlainA, "a"}, {kPlainB, "b"}};
constexpr PlainRow kPlainOne[] = {{kPlainA, "a"}};
static_assert(MivoRowsCover<kPlainA, kPlainC>(kPlain), "unscoped enum");
static_assert(MivoRowsCover<kPlainA, kPlainA>(kPlainOne), "a range of one value");
// The range 0 to 1 needs two rows and the table has one.
static_assert(!MivoRowsCover<kPlainA, kPlainB>(kPlainOne), "one short");

TEST(MivoDispatchRowsTest, FindsEveryRowWhateverItsPlace) {
  for (const ColourRow& row : kWhole) {
    const ColourRow* found = MivoFindRow(kWhole, row.key);
    ASSERT_NE(found, nullptr);
    // Comparing addresses shows that the lookup returns the table's own row and not a copy.
    EXPECT_EQ(found, &row);
  }
  EXPECT_EQ(MivoFindRow(kWhole, Colour::kStray), nullptr);
  EXPECT_STREQ(MivoFindRow(kPlain, kPlainB)->name, "b");
}

}  // namespace
