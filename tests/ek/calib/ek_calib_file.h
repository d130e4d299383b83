/*
 * Turns a parameter set in memory into XML text in a single forward pass, init words first and
 * then config words.
 */
#pragma once

// Writes an Ek4 calibration file holding a given set, as the calibration reader
// expects it: root "EK4Calib", "Init" with 75 parameters, "Config" with 53.

#include <cstdio>
#include <fstream>
#include <string>

#include "ek/calib/ek4_params.h"

// Returns false when the file cannot be opened or the stream has failed by the end.
inline bool WriteEkCalibFile(const std::string& path, const Ek4Params& set) {
  static const uint32_t kArrayWords[kEk4InitArrayCount] = {33, 33, 33, 33, 32, 32, 33, 33};
  std::ofstream out(path);
  if (!out) return false;
  out << "<?xml version=\"1.0\"?>\n<EK4Calib Version=\"test\">\n<Init NumOfParams=\"75\">\n";
  // Runs on across parameters: the arrays use words 0 to 261, so parameter 9 takes word 262.
  uint32_t word = 0;
  char name[32];
  for (uint32_t n = 1; n <= kEk4InitParamCount; ++n) {
    const uint32_t size = n <= kEk4InitArrayCount ? kArrayWords[n - 1] : 1;
    snprintf(name, sizeof(name), "init_param_%03u", n);
    out << "<" << name << " Size=\"" << size << "\">";
    for (uint32_t i = 0; i < size; ++i) out << (i ? " " : "") << std::hex << set.init.words[word++];
    // std::hex stays set on the stream; without std::dec the next Size of 33 would be written as
    // 21.
    out << std::dec << "</" << name << ">\n";
  }
  out << "</Init>\n<Config NumOfParams=\"53\">\n";
  for (uint32_t n = 1; n <= kEk4CfgParamCount; ++n) {
    snprintf(name, sizeof(name), "cfg_param_%03u", n);
    out << "<" << name << " Size=\"1\">0x" << std::hex << set.cfg.words[n - 1] << std::dec << "</"
        << name << ">\n";
  }
  out << "</Config>\n</EK4Calib>\n";
  return static_cast<bool>(out);
}
