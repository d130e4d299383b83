#pragma once

// Starts the service in this process through the reference host, on a control socket
// of its own, and talks to it as a client would.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "control_client.h"
#include "reference_host.h"
#include "tests/support/wait_until.h"

class ServiceFixture : public ::testing::Test {
 protected:
  static constexpr int kReplyMs = 2000;
  static constexpr int kNoReplyMs = 200;

  void SetUp() override;
  void TearDown() override;

  static HostDisplayConfig Primary(const std::string& panel);
  static HostDisplayConfig Secondary(const std::string& panel);

  // Starts the host with these displays and waits until each is registered.
  void StartService(const std::vector<HostDisplayConfig>& displays);
  // Only starts the host: no wait for the displays.
  int StartHost(const std::vector<HostDisplayConfig>& displays);
  int StartHostWith(const ReferenceHostOptions& options);
  // What StartHost gives the host: the service linked into the test, the fixture's socket.
  ReferenceHostOptions Options(const std::vector<HostDisplayConfig>& displays) const;
  // Waits until the service lists this many displays.
  void WaitForDisplays(size_t count);

  // A new connection to the service.
  std::unique_ptr<ControlClient> Connect();
  // One command on the fixture's own connection; "<no reply>" after the time-out,
  // "<closed>" when the service closed the connection.
  std::string Ask(const std::string& command);

  // Polls pred until it holds or ms have passed.
  template <typename Pred>
  static bool Eventually(Pred pred, int ms = 5000) {
    return mivo_test::WaitUntil(pred, std::chrono::milliseconds(ms));
  }

  static size_t ThreadCount();
  static size_t OpenDescriptors();
  // The thread count with no service thread running. Starting a first thread may
  // start helper threads of a sanitizer; those are counted in.
  static size_t ThreadBaseline();
  // The ids of this process's threads with this name.
  static std::vector<int> ThreadsNamed(const std::string& name);
  // Waits until the process is back to this many threads. A joined thread can stay
  // listed for a moment after its join returns (the kernel clears its id before it
  // unlists it), so a count taken at once can be one high. Names what is left.
  static ::testing::AssertionResult ThreadsBackTo(size_t count);
  // The same for the threads of one name ("": every thread).
  static ::testing::AssertionResult ThreadsNamedBackTo(const std::string& name, size_t count);

  std::unique_ptr<ReferenceHost> host_;
  std::unique_ptr<ControlClient> client_;
  std::string dir_;
  std::string socket_;
};
