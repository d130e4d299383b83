#pragma once

// A client initialised over the fakes, and helpers to post records and wait.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "ltm/client/ltm_client_fakes.h"
#include "ltm/client/mivo_ltm_client_imp.h"
#include "tests/support/wait_until.h"

using LtmRecord = LTM::LtmCommandPayload<LTM::LtmCommand>;

inline LtmRecord LtmCmd(LTM::LtmCommand code) {
  LtmRecord r;
  r.cmd = code;
  return r;
}

inline LtmRecord LtmVal(LTM::LtmCommand code, uint64_t val) {
  return LTM::MakeLtmValueCommand(code, val);
}

inline LtmRecord LtmStr(LTM::LtmCommand code, const std::string& text) {
  LtmRecord r = LtmCmd(code);
  r.is_string = true;
  r.str = std::make_shared<std::string>(text);
  return r;
}

template <typename R>
LtmRecord LtmRec(LTM::LtmCommand code, const R& rec) {
  LtmRecord r = LtmCmd(code);
  r.SetRecord(rec);
  return r;
}

inline bool LtmEventually(const std::function<bool()>& done) {
  return mivo_test::WaitUntil(done, std::chrono::milliseconds(2000));
}

class LtmClientFixture : public ::testing::Test {
 protected:
  void SetUp() override { factory_ = std::make_shared<FakeLtmFactory>(); }
  void TearDown() override { client_.reset(); }

  int Start(uint32_t frame_rate = 0) {
    client_ = std::make_unique<MivoLtmClientImp>();
    DisplayInfo info;
    info.display_type = kMivoDisplayPrimary;
    info.host_value1 = frame_rate;
    int ret = client_->Init(info, factory_);
    feature().ClearCalls();
    return ret;
  }

  // Posts the record with a reply descriptor of its own and returns the reply.
  std::string Run(LtmRecord record) {
    record.resp_fd = reply_.Dup();
    int ret = client_->Post(record);
    if (ret != 0) {
      close(record.resp_fd);
      return "post failed " + std::to_string(ret);
    }
    return reply_.Read();
  }

  // Runs a record without a reply, then waits until the client has run it.
  void RunSilent(const LtmRecord& record) {
    ASSERT_EQ(client_->Post(record), 0);
    ASSERT_EQ(Run(LtmCmd(LTM::kLtmCmdGetConstantAls)).empty(), false);
  }

  FeatureScript& feature() { return *factory_->feature; }
  PollScript& poll() { return *factory_->poll; }

  std::shared_ptr<FakeLtmFactory> factory_;
  std::unique_ptr<MivoLtmClientImp> client_;
  ReplyPipe reply_;
};
