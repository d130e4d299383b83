/*
 * Checks the logging macros, the log sink, the signal-safe formatter and the trace hook. Most log
 * tests hold a LogCapture, which collects lines for inspection; the file test logs without one so
 * that its line reaches the file named in MIVO_LOG_FILE. Levels, sink and trace handler are shared
 * by the whole process, so a test can be affected by what ran before it.
 */
#include <android/log.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "debug_handler.h"
#include "log_capture.h"
#include "mivo_log.h"
#include "mivo_platform/log_sink.h"

// The log macros put this name in front of the function, as the expected text further down shows.
#define MIVO_LOG_CLASS "MivoServer"

namespace {

void LogAllLevels(const MivoLogLevel* level) {
  MIVO_LOGE("error %d", 1);
  MIVO_LOGI(level, "info %d", 2);
  MIVO_LOGV(level, "verbose %d", 3);
}

TEST(LogTest, LevelGatesInfoAndVerboseButNeverErrors) {
  struct Case {
    uint32_t level;
    bool info;
    bool verbose;
  } cases[] = {{0, false, false}, {1, true, false}, {2, true, true}};
  MivoLogLevel level{0};
  for (const auto& c : cases) {
    // A fresh capture for each level keeps the counts from adding up over the cases.
    LogCapture capture;
    level = c.level;
    LogAllLevels(&level);
    SCOPED_TRACE(c.level);
    EXPECT_EQ(capture.Count("error 1"), 1u);
    EXPECT_EQ(capture.Count("info 2"), c.info ? 1u : 0u);
    EXPECT_EQ(capture.Count("verbose 3"), c.verbose ? 1u : 0u);
  }
}

TEST(LogTest, LineCarriesClassFunctionAndLine) {
  LogCapture capture;
  // The log call must stay directly below this line, as the expected number is this line plus one.
  int line = __LINE__ + 1;
  MIVO_LOGE("Poll iteration failed, ret %d", -5);
  auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].prio, ANDROID_LOG_ERROR);
  EXPECT_EQ(lines[0].tag, "Mivo");
  // GoogleTest compiles a test's body as a method called TestBody, hence the function name.
  EXPECT_EQ(lines[0].text,
            "MivoServer::TestBody():" + std::to_string(line) + " Poll iteration failed, ret -5");
}

TEST(LogTest, LevelsStartAtInformation) {
  EXPECT_EQ(MivoLog::common_debug_level.load(), 1u);
  EXPECT_EQ(MivoLog::kiv_debug_level.load(), 1u);
  EXPECT_EQ(MivoLog::ek_debug_level.load(), 1u);
  EXPECT_EQ(MivoLog::ltm_debug_level.load(), 1u);
}

TEST(LogTest, FileOutputHasPriorityLetterAndTag) {
  // mkstemp writes the final name into this array, so it cannot be a string literal.
  char path[] = "/tmp/mivo_log_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  setenv("MIVO_LOG_FILE", path, 1);
  // The file is chosen at the first uncaptured line of the process.
  __android_log_print(ANDROID_LOG_WARN, "Mivo", "hello %s", "file");
  // The file is read straight after the call, so the line must have been flushed by then.
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unlink(path);
  EXPECT_EQ(text, "W/Mivo: hello file\n");
}

TEST(SignalSafeFormatTest, FormatsWithoutAllocation) {
  char buf[64];
  // An unknown conversion such as %q is copied as it stands, and %x gives lower-case digits
  // without a prefix.
  MivoSignalSafeFormat(buf, sizeof(buf), "sig %d on %s: %u %x %% %q", -2, "MIVO_THREAD", 7u, 255u);
  EXPECT_STREQ(buf, "sig -2 on MIVO_THREAD: 7 ff % %q");
  MivoSignalSafeFormat(buf, sizeof(buf), "%p", reinterpret_cast<void*>(0x1234));
  EXPECT_STREQ(buf, "0x1234");
  char tiny[6];
  // Six bytes hold five characters and the terminator. The result is the length written, not the 9
  // that snprintf would report.
  EXPECT_EQ(MivoSignalSafeFormat(tiny, sizeof(tiny), "%s", "truncated"), 5u);
  EXPECT_STREQ(tiny, "trunc");
}

TEST(TraceHookTest, HostHandlerIsSetAndCounts) {
  auto* handler = display::DebugHandler::debug_handler_;
  ASSERT_NE(handler, nullptr);
  // Counts are compared with this starting value, since earlier code in the process may have
  // traced already.
  unsigned long begins = handler->begin_count();
  handler->BeginTrace("LtmLutGen", "ProcessHistogram", "");
  handler->EndTrace();
  EXPECT_EQ(handler->begin_count(), begins + 1);
  EXPECT_EQ(handler->end_count(), handler->begin_count());
}

}  // namespace
