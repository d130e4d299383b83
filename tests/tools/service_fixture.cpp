/*
 * Runs a ReferenceHost inside the test process, on a socket in a fresh temporary directory, and
 * sends it text commands over one connection opened at the first Ask. SetUp must have made the
 * directory before Options can name the socket. StartService then polls through Ask until the
 * display count matches, so a test's next command finds its displays registered. The thread and
 * descriptor helpers read /proc/self and therefore count the whole process, the test's own threads
 * included.
 */
#include "service_fixture.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include "mivo_intf.h"

void ServiceFixture::SetUp() {
  // mkdtemp writes the chosen name over the six X characters, so this has to be a writable array
  // and not a pointer to a literal.
  char templ[] = "/tmp/mivo-e2e-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  dir_ = templ;
  socket_ = dir_ + "/ivo";
}

void ServiceFixture::TearDown() {
  client_.reset();
  host_.reset();  // stops the service when a test left it running
  // rmdir takes only an empty directory, so the socket goes first, and a test that puts a file in
  // dir_ has to remove it itself.
  unlink(socket_.c_str());
  rmdir(dir_.c_str());
}

HostDisplayConfig ServiceFixture::Primary(const std::string& panel) {
  HostDisplayConfig d;
  d.panel = panel;
  return d;
}

HostDisplayConfig ServiceFixture::Secondary(const std::string& panel) {
  HostDisplayConfig d = Primary(panel);
  d.primary = false;
  return d;
}

ReferenceHostOptions ServiceFixture::Options(const std::vector<HostDisplayConfig>& displays) const {
  ReferenceHostOptions options;
  options.entry = &GetMivoInterface;  // the service linked into this test
  options.socket_path = socket_;
  options.displays = displays;
  return options;
}

int ServiceFixture::StartHost(const std::vector<HostDisplayConfig>& displays) {
  return StartHostWith(Options(displays));
}

int ServiceFixture::StartHostWith(const ReferenceHostOptions& options) {
  // A second call in one test builds the new host first; the assignment then destroys the old one.
  host_ = std::make_unique<ReferenceHost>(options);
  return host_->Start();
}

void ServiceFixture::StartService(const std::vector<HostDisplayConfig>& displays) {
  // A failed ASSERT leaves only this function: the wait is skipped, but the calling test carries
  // on.
  ASSERT_EQ(StartHost(displays), 0);
  WaitForDisplays(displays.size());
}

void ServiceFixture::WaitForDisplays(size_t count) {
  std::string reply;
  const auto registered = [&] {
    reply = Ask("mivo:query;active_display");
    size_t blanks = 0;
    // Each id is followed by one blank, so the blanks after the 16-character prefix count the
    // displays: "ActivedDisplay: 0 3 " leaves "0 3 ", which gives 2.
    if (reply.rfind("ActivedDisplay: ", 0) == 0)
      for (char c : reply.substr(16)) blanks += c == ' ';
    return blanks == count;
  };
  if (mivo_test::WaitUntil(registered, std::chrono::seconds(10), std::chrono::milliseconds(20)))
    return;
  FAIL() << "service did not register " << count << " display(s), last reply '" << reply << "'";
}

std::unique_ptr<ControlClient> ServiceFixture::Connect() {
  auto client = std::make_unique<ControlClient>();
  // EXPECT, because ASSERT cannot be used in a function that returns a value; after a failure the
  // caller still gets a client, unconnected.
  EXPECT_EQ(client->Connect(socket_, 5000), 0);
  return client;
}

std::string ServiceFixture::Ask(const std::string& command) {
  if (!client_) client_ = Connect();
  std::string reply;
  // Errors come back as text in angle brackets, so a test compares them like any reply and a
  // failed exchange cannot pass for "Failure".
  int ret = client_->Request(command, reply, kReplyMs);
  if (ret == -ETIMEDOUT) return "<no reply>";
  if (ret == -ECONNRESET) return "<closed>";
  return ret == 0 ? reply : "<error " + std::to_string(ret) + ">";
}

namespace {

size_t CountEntries(const char* path) {
  size_t n = 0;
  DIR* dir = opendir(path);
  if (dir == nullptr) return 0;
  while (dirent* e = readdir(dir))
    if (e->d_name[0] != '.') ++n;
  closedir(dir);
  return n;
}

}  // namespace

size_t ServiceFixture::ThreadCount() { return CountEntries("/proc/self/task"); }

// Less the directory's own, open while it is read.
size_t ServiceFixture::OpenDescriptors() { return CountEntries("/proc/self/fd") - 1; }

size_t ServiceFixture::ThreadBaseline() {
  pid_t id = 0;
  // The kernel's thread id is taken because /proc/self/task is keyed by it, not by
  // std::thread::id.
  std::thread([&id] { id = static_cast<pid_t>(syscall(SYS_gettid)); }).join();
  // Counted once the kernel has unlisted the joined thread too.
  const std::string entry = "/proc/self/task/" + std::to_string(id);
  Eventually([&entry] { return access(entry.c_str(), F_OK) != 0; }, 1000);
  return ThreadCount();
}

namespace {

// Every thread of this process: its id and its name.
std::vector<std::pair<int, std::string>> Threads() {
  std::vector<std::pair<int, std::string>> threads;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return threads;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    // A thread may exit between readdir and this open; its name is then empty. Linux keeps at most
    // 15 characters of a thread name, so a longer one never matches.
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    threads.emplace_back(atoi(e->d_name), name);
  }
  closedir(dir);
  return threads;
}

}  // namespace

::testing::AssertionResult ServiceFixture::ThreadsBackTo(size_t count) {
  return ThreadsNamedBackTo("", count);
}

::testing::AssertionResult ServiceFixture::ThreadsNamedBackTo(const std::string& name,
                                                              size_t count) {
  auto left = [&name] {
    size_t n = 0;
    for (const auto& thread : Threads()) n += name.empty() || thread.second == name;
    return n;
  };
  if (Eventually([&] { return left() == count; }, 1000)) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  // Counted and listed afresh after the time-out, so a thread that exits meanwhile can make the
  // number and the list differ.
  failure << left() << " threads" << (name.empty() ? "" : " named " + name) << ", not " << count
          << ":";
  for (const auto& thread : Threads())
    failure << " " << thread.first << " '" << thread.second << "'";
  return failure;
}

std::vector<int> ServiceFixture::ThreadsNamed(const std::string& name) {
  std::vector<int> ids;
  for (const auto& thread : Threads())
    if (thread.second == name) ids.push_back(thread.first);
  return ids;
}
