#pragma once

// The dispatch entries that both software controls (LTM and DRE) have, with
// handlers of the same names: every query, the frame and the parameters the DRE
// control takes. Fill replaces the owner's maps with them; the owner adds its own
// entries after and befriends LtmSwDispatch<T>.

#include "ltm_sw_interface.h"

template <typename T>
struct LtmSwDispatch {
  static void Fill(T* owner) {
    owner->set_param_map_ = {
        {kLtmSwConfig, &T::SetSwConfig},
        {kLtmAlsControl, &T::SetAls},
        {kLtmBackLight, &T::SetBl},
        {kLtmMaxPanelBackLight, &T::SetMaxPanelBackLight},
        {kLtmOn, &T::SetLtmOn},
        {kLtmOff, &T::SetLtmOff},
        {kLtmSuspend, &T::SetLtmSuspend},
        {kLtmResume, &T::SetLtmResume},
        {kLtmLutLogLevel, &T::SetLogLevel},
        {kLtmUserMode, &T::SetUserMode},
        {kGammaTransfer, &T::SetGammaTransfer},
        {kLtmFrameRate, &T::SetFrameRate},
        {kLtmUserFrameRate, &T::SetUserFrameRate},
    };
    owner->get_param_map_ = {
        {kLtmSwInfo, &T::GetSwInfo},
        {kLtmSwConfig, &T::GetSwConfig},
        {kLtmAlsControl, &T::GetAls},
        {kLtmConverged, &T::GetConverged},
        {kLtmRuntimeResult, &T::GetRuntimeResult},
        {kLtmAlgorithmIsOn, &T::GetAlgorithmIsOn},
        {kLtmAlsRatioValid, &T::GetAlsRatioValid},
    };
    owner->ops_validator_map_ = {{kLtmProcessHist, &T::ProcessOpsValidator}};
    owner->ops_map_ = {{kLtmProcessHist, &T::ProcessLutGen}};
  }
};
