// The element tables are built at their first use; readers on several threads at
// once must find them whole (run under ThreadSanitizer too).

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ltm/feature/config/dpi_xml_impl_v1.h"
#include "tests/ltm/feature/config/dpi_test_util.h"

namespace {

TEST(DpiXmlImplThreadsTest, FirstReadersOnFourThreadsAllParse) {
  const std::string path = LtmFixture("ltm_config.xml");
  std::atomic<int> ready{0};
  std::atomic<int> parsed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      ltmdpi::DpiXmlImplV1 reader;
      ready++;
      while (ready.load() < 4) std::this_thread::yield();
      if (ParseFile(reader, path) == 0 && ModeIds(reader).size() == 2) parsed++;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(parsed.load(), 4);
}

}  // namespace
