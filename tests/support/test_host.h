#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "mivo_prop_intf.h"

// A host display manager for tests: records every operation with a copy of its
// payload, answers op 5 from a configured display record, and returns a configured
// result per operation (0 by default). Thread-safe: features call it from their own
// threads.
class TestHost : public vdx::MivoPropIntf {
 public:
  struct Call {
    uint32_t op;
    uint32_t size;
    std::vector<uint8_t> bytes;  // copy of the payload at call time
    // Op 0 of a feature given a block size: the block its value points to, read at the
    // call, and read again at the next op 4 (commit), when a device host applies it.
    std::vector<uint8_t> block;
    std::vector<uint8_t> late_block;
  };

  ~TestHost() override;

  int MivoProcessOps(uint32_t op, void* payload, uint32_t size) override;

  // The answer of an operation; a hook may fill the payload and decide the result.
  void SetResult(uint32_t op, int result);
  void SetHook(uint32_t op, std::function<int(void* payload, uint32_t size)> hook);

  // Op 0 of this feature copies `size` bytes from the address in its value (not 0).
  void SetBlockSize(uint32_t feature_id, uint32_t size);

  // Answers op 1 as a device host does (unless a hook or a non-zero result is set for
  // op 1): info 0 the Ek version, info 20 the LTM version, info 24 maps every buffer
  // of the LtmBufferSet the request points to and fills in framebuffer ids (counted
  // from first_fb_id), mapped addresses and status 0. The maps live as long as the host;
  // the descriptor numbers stay the caller's, the host keeps none of them.
  void AnswerFeatureInfo(uint32_t ek_version = 4, uint32_t ltm_version = 1,
                         uint32_t first_fb_id = 100);

  // Display record for op 5.
  uint32_t width = 1080;
  uint32_t height = 2400;
  bool is_primary = true;
  int32_t display_type = 0;
  uint32_t host_value0 = 0;
  uint32_t host_value1 = 0;
  std::string backlight_dir = "/sys/class/backlight/panel0-backlight/";

  std::vector<Call> Calls() const;
  std::vector<Call> CallsOf(uint32_t op) const;
  size_t CountOf(uint32_t op) const;
  // The records of every op 0 (set feature), in call order.
  std::vector<vdx::MivoFeaturePayload> FeatureSets() const;
  void ClearCalls();

 private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::map<uint32_t, int> results_;
  std::map<uint32_t, std::function<int(void*, uint32_t)>> hooks_;

  struct Block {
    size_t call;
    uint64_t address;
    uint32_t size;
  };
  struct Mapping {
    void* address;
    size_t size;
  };
  void CopyBlock(Call& call, const void* payload);
  void ReadLateBlocks();
  int AnswerInfo(void* payload, uint32_t size);

  std::map<uint32_t, uint32_t> block_sizes_;
  std::vector<Block> late_blocks_;
  bool answer_info_ = false;
  uint32_t ek_version_ = 4;
  uint32_t ltm_version_ = 1;
  uint32_t next_fb_id_ = 100;
  std::vector<Mapping> mappings_;
};
