/*
 * Fills a feature's parameter block from the library's defaults or an XML file and then writes the
 * maximum brightness into it. SetMaxBrightness must come before either, because they write the
 * value held at that moment.
 */
#include "kiv/feature/kiv_oem_base.h"

#include <cerrno>

#include "kiv/xml/cp.h"
#include "mivo_platform/root_path.h"

#define MIVO_LOG_CLASS "KivFeatureBase"

KivOemBase::KivOemBase(const char* name, KivConfigId defaults_id)
    : name_(name), defaults_id_(defaults_id) {}

KivOemBase::~KivOemBase() = default;

void KivOemBase::FreeXmlParams() {
  FreeTables();
  reader_.reset();
}

int KivOemBase::InitDefaultConfigParameters() {
  KivStatusType status =
      KivGetDefaultParams(defaults_id_, GetOemParamsHandle(), GetOemParamsSize());
  if (status != kKivStatusSuccess) {
    MIVO_LOGE("get default %s params failed status %d", name_, status);
    return -EINVAL;
  }
  WriteMaxBrightness();
  return 0;
}

int KivOemBase::InitXMLConfigParameters(std::string& path) {
  if (!reader_) reader_ = MakeReader();
  reader_->SetMaxBrightness(max_brightness_);
  // Device paths ("/vendor/etc/...") are placed under the service's root directory.
  std::string file = mivo_platform::ResolvePath(path);
  int ret = reader_->ConfigureParameters(file, GetOemParamsHandle());
  if (ret != 0) {
    MIVO_LOGE("failed to parse %s XML config parameters, ret %d", name_, ret);
    xml_read_ = false;
    reader_.reset();
    return ret;
  }
  ret = ReadDynamicParams();
  // A holder without mode records answers -EOPNOTSUPP, which counts as success.
  if (ret != 0 && ret != -EOPNOTSUPP) {
    MIVO_LOGE("failed to parse %s XML config dynamic parameters, ret %d", name_, ret);
    // The block already points to tables from the file, so they are freed now; xml_read_ false
    // then keeps the derived destructor from freeing them again.
    FreeXmlParams();
    xml_read_ = false;
    return -EINVAL;
  }
  WriteMaxBrightness();
  MIVO_LOGV(log_level_, "XML parameters parsed successfully for %s", name_);
  xml_read_ = true;
  return 0;
}
