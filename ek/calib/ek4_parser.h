#pragma once

// Reader of one Ek4 calibration file (XML, root "EK4Calib") into the init and
// configuration blocks of one calibration set. Make one per file: ParseFile, then
// GetParams for the init block and for the configuration block.

#include <cstdint>
#include <memory>
#include <string>

#include "ek/calib/ek4_params.h"
#include "mivo_feature_decls.h"
#include "mivo_interface.h"
#include "mivo_log.h"

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

// The ids of the feature vocabulary this reader answers.
constexpr MivoEkParamType kEk4ParserInit = static_cast<MivoEkParamType>(3);
constexpr MivoEkParamType kEk4ParserConfig = static_cast<MivoEkParamType>(4);

// Size of the path buffer a caller hands in; longer paths are refused.
constexpr size_t kEk4CalibPathSize = 92;

class Ek4Parser : public MivoFeatureInterface<MivoEkParamType> {
 public:
  Ek4Parser();
  ~Ek4Parser() override;
  Ek4Parser(const Ek4Parser&) = delete;
  Ek4Parser& operator=(const Ek4Parser&) = delete;

  int On() override;
  int SetParams(MivoEkParamType param, void* payload) override;
  // kEk4ParserInit copies the init block, kEk4ParserConfig the configuration block.
  int GetParams(MivoEkParamType param, void* payload) override;
  int Off() override;

  // Loads one file into both blocks; a null path reads the SDR calibration property.
  // 0 or -EINVAL. After a failure the blocks hold what was read so far.
  int ParseFile(const char* path);

  // Byte offset of init parameter index (1 to 75) in the init block; -1 otherwise.
  int GetInitOffset(uint32_t index, uint32_t& offset) const;

 private:
  // The file's path on this machine, from the caller's path or the SDR property; 0 or
  // -EINVAL.
  int CalibPath(const char* path, std::string& resolved) const;
  int ParseDocument(const char* path);
  int ParseInit(const tinyxml2::XMLElement* init);
  // One array parameter (1 to 8) of size words; false when its text fails the file.
  bool ParseInitArray(const tinyxml2::XMLElement* node, uint32_t size);
  void ParseInitValue(const tinyxml2::XMLElement* node, uint32_t value);
  int ParseConfig(const tinyxml2::XMLElement* config);

  const MivoLogLevel* log_level_ = &MivoLog::ek_debug_level;
  MivoEk4Init init_{};
  MivoEk4Cfg cfg_{};
  std::unique_ptr<tinyxml2::XMLDocument> doc_;
};
