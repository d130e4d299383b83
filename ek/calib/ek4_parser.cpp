// The calibration reader's interface and the file as a whole: its path, the document,
// the root and the two parameter groups.

#include "ek/calib/ek4_parser.h"

#include <cutils/properties.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mivo_capped_file.h"
#include "mivo_platform/root_path.h"

// Loads a calibration file into two memory blocks and hands out copies of them. ParseFile resolves
// the path, clears both blocks and has ParseDocument read and check the XML, which then passes the
// "Init" and "Config" elements to ParseInit and ParseConfig. The document lives only during that
// call, while init_ and cfg_ stay for GetParams. Call GetParams only after ParseFile has returned
// 0.
#define MIVO_LOG_CLASS "Ek4Parser"

namespace {

constexpr char kSdrCalibProperty[] = "ro.vendor.display.ek.sdr_calib_data";

// Byte offsets of the eight array parameters; single values follow at 4 N + 1012.
constexpr uint32_t kInitArrayOffsets[kEk4InitArrayCount] = {0, 132, 264, 396, 528, 656, 784, 916};
// Parameter 9 lands at 4 * 9 + 1012 = 1048 and parameter 75 at 1312, the last word of the
// 1316-byte init block.
constexpr uint32_t kInitValueBase = 1012;

// A missing attribute or one that is not a number counts as 0, which the count checks in
// ParseDocument then refuse.
int NumOfParams(const tinyxml2::XMLElement* node) {
  const char* text = node->Attribute("NumOfParams");
  return text != nullptr ? atoi(text) : 0;
}

}  // namespace

Ek4Parser::Ek4Parser() = default;

Ek4Parser::~Ek4Parser() = default;

int Ek4Parser::On() { return 0; }

int Ek4Parser::SetParams(MivoEkParamType, void*) { return 0; }

int Ek4Parser::Off() {
  // Drops only the document; the parsed blocks remain readable through GetParams.
  doc_.reset();
  return 0;
}

// Copies a whole block without being told the size of payload, so the caller must provide room for
// the block it asks for.
int Ek4Parser::GetParams(MivoEkParamType param, void* payload) {
  if (payload == nullptr) {
    MIVO_LOGE("Invalid payload input %p", payload);
    return -EINVAL;
  }
  if (param == kEk4ParserInit) {
    memcpy(payload, &init_, sizeof(init_));
    return 0;
  }
  if (param == kEk4ParserConfig) {
    memcpy(payload, &cfg_, sizeof(cfg_));
    return 0;
  }
  MIVO_LOGE("Invalid input param_type %d", param);
  return -EINVAL;
}

// Indices start at 1 as in the file, and the offset is in bytes. Index 0 and those above 75 fail
// and leave offset unchanged.
int Ek4Parser::GetInitOffset(uint32_t index, uint32_t& offset) const {
  if (index >= 1 && index <= kEk4InitArrayCount) {
    offset = kInitArrayOffsets[index - 1];
    return 0;
  }
  if (index > kEk4InitArrayCount && index <= kEk4InitParamCount) {
    offset = 4 * index + kInitValueBase;
    return 0;
  }
  MIVO_LOGE("Invalid index %d", index);
  return -1;
}

// The path must fit the 92-byte buffer the service keeps for it: a longer one would
// name another file once cut.
int Ek4Parser::CalibPath(const char* path, std::string& resolved) const {
  char buffer[kEk4CalibPathSize] = {};
  if (path == nullptr) {
    if (property_get(kSdrCalibProperty, buffer, "") > 0 &&
        access(mivo_platform::ResolvePath(buffer).c_str(), R_OK) != 0) {
      MIVO_LOGE("No permission to access calibration data file or file does not exists");
      return -EINVAL;
    }
  } else {
    // snprintf returns the length the full path needs, so a result equal to the buffer size
    // already means it was cut.
    int n = snprintf(buffer, sizeof(buffer), "%s", path);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(buffer)) {
      MIVO_LOGE("calibration file path longer than %zu bytes", sizeof(buffer) - 1);
      return -EINVAL;
    }
  }
  resolved = mivo_platform::ResolvePath(buffer);
  return 0;
}

int Ek4Parser::ParseFile(const char* path) {
  std::string resolved;
  int ret = CalibPath(path, resolved);
  if (ret != 0) return ret;
  doc_ = std::make_unique<tinyxml2::XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE);
  // Cleared after the path check but before reading: a refused path keeps the earlier values,
  // while a file that fails later cannot leave a mix of old and new ones.
  init_ = {};
  cfg_ = {};
  ret = ParseDocument(resolved.c_str());
  doc_.reset();
  return ret;
}

int Ek4Parser::ParseDocument(const char* path) {
  MIVO_LOGI(log_level_, "Loading EK calib file %s", path);
  // Read whole before parsing: the reader would walk a huge file for seconds on
  // AL_THREAD, with every command and the stop waiting behind it.
  std::string text;
  int ret = MivoReadCappedFile(path, &text);
  if (ret == -EFBIG) {
    MIVO_LOGE("Calibration file %s larger than %zu bytes, refused", path, kMivoMaxConfigFileBytes);
    return -EINVAL;
  }
  // The read result is tested first, so Parse never runs on a text that was not read completely.
  if (ret != 0 || doc_->Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
    MIVO_LOGE("Failed to open the file");
    return -EINVAL;
  }
  const tinyxml2::XMLElement* root = doc_->FirstChildElement("EK4Calib");
  if (root == nullptr) {
    MIVO_LOGE("Cannot find root node");
    return -EINVAL;
  }
  const char* version = root->Attribute("Version");
  MIVO_LOGI(log_level_, "Config File Version: %s", version != nullptr ? version : "NULL");
  const tinyxml2::XMLElement* init = root->FirstChildElement("Init");
  const tinyxml2::XMLElement* config = root->FirstChildElement("Config");
  if (init == nullptr || config == nullptr) {
    MIVO_LOGE("init node or config node missing");
    return -EINVAL;
  }
  // The declared counts must match the fixed block layouts exactly, 75 here and 53 below, before
  // any parameter is parsed.
  if (NumOfParams(init) != static_cast<int>(kEk4InitParamCount)) {
    MIVO_LOGE("Number of Init parameters: %d, Expected: %d", NumOfParams(init), kEk4InitParamCount);
    return -EINVAL;
  }
  if (NumOfParams(config) != static_cast<int>(kEk4CfgParamCount)) {
    MIVO_LOGE("Number of Cfg parameters: %d, Expected: %d", NumOfParams(config), kEk4CfgParamCount);
    return -EINVAL;
  }
  ret = ParseInit(init);
  // Config is parsed only when Init succeeded, and the first failure is the one returned.
  return ret != 0 ? ret : ParseConfig(config);
}
