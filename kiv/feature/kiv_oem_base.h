#pragma once

// The parameter holder of one Kiv feature: the library's parameter block, filled
// from the library's defaults or from an XML parameter file, and what the feature
// derives from it. The library keeps the block's address from KivInit on, so a
// holder never moves while its feature lives.
//
// After a successful file read the holder owns the tables the reader allocated and
// the block points to; tables of a block filled with the library's defaults belong
// to the library and are never freed here.

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "disp_kiv.h"
#include "kiv/feature/kiv_feature_types.h"
#include "mivo_log.h"

class CP;

class KivOemBase {
 public:
  KivOemBase(const char* name, KivConfigId defaults_id);
  virtual ~KivOemBase();
  KivOemBase(const KivOemBase&) = delete;
  KivOemBase& operator=(const KivOemBase&) = delete;

  virtual void FreeXmlParams();
  virtual int InitDefaultConfigParameters();
  virtual int InitXMLConfigParameters(std::string& path);
  virtual void* GetOemParamsHandle() = 0;
  virtual uint32_t GetOemParamsSize() = 0;
  virtual KivFeatureLimitParams GetFeatureLimitParams() const = 0;
  virtual void* GetOemDynParamsHandle() { return nullptr; }

  void SetMaxBrightness(uint32_t value) { max_brightness_ = value; }
  uint32_t max_brightness() const { return max_brightness_; }
  bool xml_read() const { return xml_read_; }
  const char* name() const { return name_; }

 protected:
  // The reader of this holder's file.
  virtual std::unique_ptr<CP> MakeReader() = 0;
  // Nuro reads its mode records after the block; the others have none.
  virtual int ReadDynamicParams() { return -EOPNOTSUPP; }
  virtual void WriteMaxBrightness() = 0;
  // The tables a file read left in the block (and in Nuro's modes).
  virtual void FreeTables() = 0;

  const char* const name_;  // "RILO", "TEZ", "NURO"
  const KivConfigId defaults_id_;
  bool xml_read_ = false;
  std::unique_ptr<CP> reader_;
  const MivoLogLevel* log_level_ = &MivoLog::kiv_debug_level;
  uint32_t max_brightness_ = 0;
};
