// Arbitrary parameter files through the three Kiv readers: the first byte chooses
// the reader (Rilo, Tez, Nuro), the rest is the file, read from an in-memory file as
// the readers read one from disk. What a successful read hands over is freed again.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "disp_kiv.h"
#include "kiv/xml/nuro_hw_params.h"
#include "kiv/xml/rilo_hw_params.h"
#include "kiv/xml/tez_hw_params.h"

namespace {

// The tables are named by pointers to members, so one loop serves all three block types. N comes
// from the array itself, and a table missing from a caller's list is not freed.
template <typename Block, size_t N>
void FreeTables(Block& block, uint32_t* Block::*const (&tables)[N]) {
  for (auto table : tables) CP::FreeArray(block.*table);
}

void Rilo(std::string& path) {
  RILOConfigType block{};
  RILOHWParams reader(1023);
  // A non-zero result ends the run before the free, so the harness relies on a refused read
  // leaving no tables for it to release.
  if (reader.ConfigureParameters(path, &block) != 0) return;
  uint32_t* RILOConfigType::*const tables[] = {
      &RILOConfigType::gamma_response_luminance, &RILOConfigType::gamma_response_grayscale,
      &RILOConfigType::backlight_response_values, &RILOConfigType::backlight_response_luma};
  FreeTables(block, tables);
}

void Tez(std::string& path) {
  TEZConfigType block{};
  TEZHWParams reader(1023);
  if (reader.ConfigureParameters(path, &block) != 0) return;
  uint32_t* TEZConfigType::*const tables[] = {
      &TEZConfigType::sensor_response_reference, &TEZConfigType::sensor_response_sensor,
      &TEZConfigType::backlight_response_input,  &TEZConfigType::backlight_response_output,
      &TEZConfigType::temporal_control_input,    &TEZConfigType::temporal_control_output};
  FreeTables(block, tables);
}

void Nuro(std::string& path) {
  NUROConfigType block{};
  NURODynamicConfigType modes[NUROHWParams::kModes] = {};
  NUROHWParams reader(1023);
  if (reader.ConfigureParameters(path, &block) != 0) return;
  // The static read has to succeed first, and the same reader then fills the modes. They start
  // zeroed, and op_mode decides below which of them have tables to free.
  reader.DynamicConfigureParameters(modes);
  uint32_t* NUROConfigType::*const tables[] = {
      &NUROConfigType::power_profile_input,    &NUROConfigType::power_profile_output,
      &NUROConfigType::power_save_ratio_input, &NUROConfigType::power_save_ratio_output,
      &NUROConfigType::lut_update_speed_input, &NUROConfigType::lut_update_speed_output};
  FreeTables(block, tables);
  for (auto& m : modes) {
    if (m.op_mode != kNuroOpModeDefined) continue;
    CP::FreeArray(m.power_save_ratio_input);
    CP::FreeArray(m.power_save_ratio_output);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The choice of reader needs data[0], which an empty input does not have.
  if (size < 1) return 0;
  MivoLog::kiv_debug_level = kMivoLogError;
  int fd = memfd_create("kiv_params", 0);
  if (fd < 0) return 0;
  // A one-byte input skips the write, so the chosen reader gets an empty file. A short write gives
  // up instead of parsing a cut-off file.
  if (size > 1 && write(fd, data + 1, size - 1) != static_cast<ssize_t>(size - 1)) {
    close(fd);
    return 0;
  }
  // Opening this path gives a new file description that starts at offset 0, so the write needs no
  // seek back. The descriptor must stay open until the reader is done.
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  // The remainder gives every byte value a reader: 7 % 3 is 1, which runs Tez.
  switch (data[0] % 3) {
    case 0:
      Rilo(path);
      break;
    case 1:
      Tez(path);
      break;
    default:
      Nuro(path);
      break;
  }
  close(fd);
  return 0;
}
