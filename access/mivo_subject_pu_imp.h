#pragma once

#include "mivo_hx_utils_lib.h"
#include "mivo_subject_pu_imp_base.h"

// Partial-update subject over the host utilities library, for a factory that has no
// host interface.
class MivoPartialUpdateSubject : public MivoPartialUpdateSubjectBase {
 public:
  explicit MivoPartialUpdateSubject(uint32_t display) : MivoPartialUpdateSubjectBase(display) {}

  // Loads libhxutils.so and its "controlPartialUpdate"; 0 when already loaded.
  int Init();

 protected:
  bool CanSwitch(const std::string& name) MIVO_REQUIRES(mutex_) override;
  void PartialUpdateOff() MIVO_REQUIRES(mutex_) override;
  void PartialUpdateOn() MIVO_REQUIRES(mutex_) override;

 private:
  using ControlFn = int (*)(int display, int enable);

  MivoHxUtilsLib lib_ MIVO_GUARDED_BY(mutex_);
  ControlFn partial_update_control_ MIVO_GUARDED_BY(mutex_) = nullptr;
};
