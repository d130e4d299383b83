// Which LTM configuration file the factory gives each display's store.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "log_capture.h"
#include "service/mivo_factory_vdx.h"
#include "test_host.h"

namespace {

// MIVO_TEST_DATA must be set, since a std::string cannot be built from the null that getenv
// returns otherwise.
std::string Fixture(const std::string& name) {
  return std::string(getenv("MIVO_TEST_DATA")) + "/ltm/" + name;
}

// A device root holding /vendor/etc, set as MIVO_ROOT while it lives.
class ScopedVendorEtc {
 public:
  ScopedVendorEtc() {
    // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/mivo_ltm_xml_XXXXXX";
    root_ = mkdtemp(tmpl);
    EXPECT_EQ(system(("mkdir -p '" + root_ + "/vendor/etc'").c_str()), 0);
    setenv("MIVO_ROOT", root_.c_str(), 1);
  }
  ~ScopedVendorEtc() {
    unsetenv("MIVO_ROOT");
    EXPECT_EQ(system(("rm -rf '" + root_ + "'").c_str()), 0);
  }
  // A copy's destructor would remove the directory and unset MIVO_ROOT while the first object
  // still needs them.
  ScopedVendorEtc(const ScopedVendorEtc&) = delete;
  ScopedVendorEtc& operator=(const ScopedVendorEtc&) = delete;

  void Install(const std::string& fixture, const std::string& name) {
    std::ifstream in(Fixture(fixture), std::ios::binary);
    std::ofstream out(root_ + "/vendor/etc/" + name, std::ios::binary);
    out << in.rdbuf();
  }

 private:
  std::string root_;
};

// CreatePayload points ids at the vector that the store fills, and the names are returned as a
// copy because payload ends with this call. Sorting makes the result independent of the store's
// order, so expected lists must be alphabetical.
std::vector<std::string> Modes(ltmdpi::LtmDynamicParamImpl& store) {
  LtmPayload payload;
  std::vector<std::string>* ids = nullptr;
  payload.CreatePayload(ids);
  EXPECT_EQ(store.GetParameter(ltmdpi::kModeList, &payload), 0);
  std::sort(ids->begin(), ids->end());
  return *ids;
}

struct PathCase {
  const char* name;
  const char* panel;  // of the registered primary display
  MivoDisplayType asked;
  bool panel_file;    // ltm_config_abc.xml (legacy fixture: "default", "dim")
  bool generic_file;  // ltm_config.xml (example: "default", "outdoor")
  const char* path_line;
  std::vector<std::string> modes;  // empty: no store
};

TEST(MivoFactoryLtmXmlTest, PanelFileElseGenericFileElseNoStore) {
  const PathCase cases[] = {
      {"panel_file",
       "abc",
       kMivoDisplayPrimary,
       true,
       true,
       "ltm_xml_file /vendor/etc/ltm_config_abc.xml",
       {"default", "dim"}},
      {"no_panel_name",
       "",
       kMivoDisplayPrimary,
       true,
       true,
       "ltm_xml_file /vendor/etc/ltm_config.xml",
       {"default", "outdoor"}},
      {"unregistered_display",
       "abc",
       kMivoDisplaySecondary,
       true,
       true,
       "ltm_xml_file /vendor/etc/ltm_config.xml",
       {"default", "outdoor"}},
      // A panel name never falls back to the generic file.
      {"panel_file_missing",
       "abc",
       kMivoDisplayPrimary,
       false,
       true,
       "ltm_xml_file /vendor/etc/ltm_config_abc.xml",
       {}},
      {"no_file",
       "",
       kMivoDisplayPrimary,
       false,
       false,
       "ltm_xml_file /vendor/etc/ltm_config.xml",
       {}},
  };
  TestHost host;
  for (const PathCase& test : cases) {
    SCOPED_TRACE(test.name);
    // A fresh root per row, so a file installed for one row cannot satisfy the next.
    ScopedVendorEtc etc;
    if (test.panel_file) etc.Install("legacy_09.xml", "ltm_config_abc.xml");
    if (test.generic_file) etc.Install("ltm_config.xml", "ltm_config.xml");
    DisplayInfo info;
    info.display_type = kMivoDisplayPrimary;
    info.intf = &host;
    info.panel_name = test.panel;
    MivoFactoryImpVDX factory(info);
    // The capture starts after the factory is built, so the lines checked below come from the
    // GetLtmXmlParser call.
    LogCapture log;
    auto store = factory.GetLtmXmlParser(test.asked);
    // Only the registered display has a panel name to log: "abc" asked as the primary gives
    // "panel_name abc", asked as the unregistered secondary just "panel_name ". The path line
    // shows the device path, without the MIVO_ROOT prefix the file really sits under.
    EXPECT_TRUE(log.Contains(std::string("panel_name ") +
                             (test.asked == kMivoDisplayPrimary ? test.panel : "")));
    EXPECT_TRUE(log.Contains(test.path_line));
    if (test.modes.empty()) {
      EXPECT_EQ(store, nullptr);
      EXPECT_TRUE(log.Contains("failed to call ProcessOps(kParseConfig) ret -22"));
      continue;
    }
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(Modes(*store), test.modes);
  }
}

TEST(MivoFactoryLtmXmlTest, PlainFactoryGivesAnEmptyStore) {
  ScopedVendorEtc etc;
  // The file is there to be found, so the empty list shows that the plain factory does not load
  // it. Modes also expects the query on the empty store to succeed with 0.
  etc.Install("ltm_config.xml", "ltm_config.xml");
  MivoFactoryImp plain;
  auto store = plain.GetLtmXmlParser(kMivoDisplayPrimary);
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(Modes(*store).empty());
}

}  // namespace
