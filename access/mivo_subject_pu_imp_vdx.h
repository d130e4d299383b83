#pragma once

#include "mivo_prop_intf.h"
#include "mivo_subject_pu_imp_base.h"

// Partial-update subject through the host's property interface (operation 3).
class MivoPartialUpdateSubjectVDX : public MivoPartialUpdateSubjectBase {
 public:
  explicit MivoPartialUpdateSubjectVDX(uint32_t display) : MivoPartialUpdateSubjectBase(display) {}

  // Keeps the first interface it is given.
  int Init(vdx::MivoPropIntf* intf);

 protected:
  bool CanSwitch(const std::string& name) MIVO_REQUIRES(mutex_) override;
  void PartialUpdateOff() MIVO_REQUIRES(mutex_) override;
  void PartialUpdateOn() MIVO_REQUIRES(mutex_) override;

 private:
  vdx::MivoPropIntf* prop_intf_ MIVO_GUARDED_BY(mutex_) = nullptr;
};
