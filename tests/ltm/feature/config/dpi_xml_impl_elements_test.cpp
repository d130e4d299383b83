/*
 * Runs short digit lists through ReadElementContent and checks the return code together with the
 * vector it leaves behind. The vector starts out holding 42, so a refused list has to empty it and
 * an accepted one has to replace it.
 */
#include "ltm/feature/config/dpi_xml_impl_elements.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

struct ListCase {
  const char* text;  // the element's text as the document keeps it
  int ret;
  std::vector<uint64_t> values;
};

TEST(DpiXmlReadElementContentTest, DigitsAndBlanksOnly) {
  const ListCase cases[] = {
      {"1 2 3", 0, {1, 2, 3}},
      {"  7", 0, {7}},
      {"1\t\n 2", 0, {1, 2}},
      {"007", 0, {7}},
      {"4294967295", 0, {4294967295u}},
      {"4294967296", -EINVAL, {}},
      {"1 99999999999999999999999", -EINVAL, {}},
      {"1 2 ", -EINVAL, {}},
      {"1 2\n", -EINVAL, {}},
      {"1,2", -EINVAL, {}},
      {"-1", -EINVAL, {}},
      {"+1", -EINVAL, {}},
      {"0x10", -EINVAL, {}},
      {"1 &#x20;", -EINVAL, {}},  // entities are expanded before the list is read
      {"", -EINVAL, {}},
  };
  for (const ListCase& test : cases) {
    SCOPED_TRACE(std::string("\"") + test.text + "\"");
    // Whitespace is preserved so that the blanks of a row reach the reader; with collapsing, "1 2
    // " would arrive trimmed and its refusal could not be observed.
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    std::string xml = std::string("<a>") + test.text + "</a>";
    ASSERT_EQ(doc.Parse(xml.c_str()), tinyxml2::XML_SUCCESS);
    std::vector<uint64_t> out{42};  // a list element replaces the whole vector
    EXPECT_EQ(ltmdpi::ReadElementContent(doc.FirstChildElement(), out), test.ret);
    EXPECT_EQ(out, test.values);
  }
}

}  // namespace
