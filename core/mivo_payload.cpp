#include <string>

#include "mivo_types.h"

// Blocks of numbers are allocated with new uint32_t[], text blocks as a std::string
// of kMivoEkTextBlockSize characters (see MivoServer's parser).
void MivoReleasePayloadData(MivoQueuePayload& payload) {
  if (payload.data == nullptr) return;
  switch (payload.cmd) {
    case kEkOnCmd:
    case kEkStrengthCmd:
    case kEkSetRoiCmd:
      delete[] static_cast<uint32_t*>(payload.data);
      break;
    case kEkInitCmd:
    case kEkCfgCmd:
    case kEkUpdateCfgCmd:
      delete static_cast<std::string*>(payload.data);
      break;
    default:
      // No other command owns a block; a pointer there is borrowed.
      break;
  }
  payload.data = nullptr;
}
