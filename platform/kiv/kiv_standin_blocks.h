#pragma once

// The parameter blocks of the stand-in: their sizes, its own defaults (whose tables
// are static arrays of the library, so a caller that freed one would be caught), and
// the check of a caller's block at KivInit, which reads every table it names.

#include <cstdint>

#include "disp_kiv.h"

namespace kivstandin {

// Longest table a block may name.
constexpr uint32_t kMaxTableLength = 4096;

// 0 for an unknown feature id.
uint32_t BlockSize(uint32_t feature_id);
KivStatusType FillDefaults(uint32_t feature_id, void* block);
KivStatusType CheckBlock(uint32_t feature_id, const void* block);
KivStatusType CheckTable(const uint32_t* a, const uint32_t* b, uint32_t length);
bool IsDefaultTable(const void* table);

}  // namespace kivstandin
