#pragma once

// The made-up model of our libdisp-kiv.so stand-in. The real adaptive-backlight
// library is closed and not on this machine; this model only has the shape its
// callers rely on (a LUT and a backlight scale that move frame by frame toward a
// target and then hold still), simple enough to check by hand:
//
//   target  = 1024 while no Rilo or Nuro feature is ACTIVE, else 769 + the mean bin of
//             the frame's histogram (sum of i * h[i] over the sum of h[i], floored;
//             0 for an empty histogram; at most 255)
//   scale   = the previous scale moved toward the target by at most 64 (starts 1024)
//   LUT[i]  = min(1023, floor((4i + 3) * 1024 / scale))
//   converged: the frame found the scale already at its target, so its LUT and scale
//             are the frame before's
//
// Feature states follow KivActivate and KivDisable; a disabled feature fades through
// DISABLING and becomes DISABLED with the first converged frame. Tez is ACTIVE while
// the ambient light is at or above its LuxStartPoint and INACTIVE below it (through
// DEACTIVATING, which ends like DISABLING).

#include <cstdint>

namespace kivstandin {

constexpr uint32_t kFullScale = 1024;
constexpr uint32_t kScaleFloor = 769;
constexpr uint32_t kMaxMeanBin = 255;
constexpr uint32_t kMaxStep = 64;
constexpr uint32_t kLutMax = 1023;

uint32_t MeanBin(const uint32_t* histogram, uint32_t bins);
uint32_t ScaleTarget(bool scaling, uint32_t mean_bin);
uint32_t StepScale(uint32_t scale, uint32_t target);
void FillLut(uint32_t* lut, uint32_t size, uint32_t scale);

}  // namespace kivstandin
