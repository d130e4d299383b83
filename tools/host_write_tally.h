#pragma once

// What the service wrote to one display's driver through the host, by kind: how many
// writes, how many of them changed what the kind held before (a value, or the bytes
// of the block a value points to), and the newest value. The frame clock's summary
// lines read it; every host operation of the display feeds it.

#include <cstdint>
#include <vector>

#include "mivo_thread_annotations.h"

class HostWriteTally {
 public:
  enum Kind {
    kLtmVlut,
    kLtmCfg,
    kLtmPcc,
    kLtmBlScale,   // the visibility backlight scale
    kLtmReturned,  // histogram buffers handed back
    kKivLut,
    kKivBlScale,
    kEk,  // any Ek host feature
    kKinds,
  };

  struct Totals {
    uint64_t writes[kKinds] = {};
    uint64_t changes[kKinds] = {};
    bool written[kKinds] = {};
    uint64_t last[kKinds] = {};  // the newest value (for a block: its address)
  };

  // One host operation of the display as the service asked it; others are ignored.
  void Record(uint32_t op, const void* payload, uint32_t size);
  Totals Take() const;
  // A kind whose change means the picture or the backlight is still moving.
  static bool IsOutput(Kind kind);

 private:
  void Count(Kind kind, uint64_t value, const void* block, size_t size);

  mutable MivoMutex mutex_;
  Totals totals_ MIVO_GUARDED_BY(mutex_);
  // The kind's newest write: its value, or a copy of the block it pointed to.
  struct Newest {
    uint64_t value = 0;
    bool is_block = false;
    std::vector<uint8_t> block;
  };
  Newest newest_[kKinds] MIVO_GUARDED_BY(mutex_);
};
