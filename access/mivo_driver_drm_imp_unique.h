#pragma once

// Owners for what the driver probes take from the system: one deleter per libdrm
// get/free pair, and the dlopen handle. Each is held from the moment it is acquired;
// descriptors have their owner in mivo_unique_fd.h.

#include <dlfcn.h>
#include <xf86drm.h>
#include <xf86drmMode.h>

#include <memory>

#include "mivo_unique_fd.h"

template <typename T, void (*Free)(T*)>
struct MivoDrmFree {
  void operator()(T* object) const { Free(object); }
};

using MivoDrmResources = std::unique_ptr<drmModeRes, MivoDrmFree<drmModeRes, drmModeFreeResources>>;
using MivoDrmConnector =
    std::unique_ptr<drmModeConnector, MivoDrmFree<drmModeConnector, drmModeFreeConnector>>;
using MivoDrmEncoder =
    std::unique_ptr<drmModeEncoder, MivoDrmFree<drmModeEncoder, drmModeFreeEncoder>>;
using MivoDrmCrtc = std::unique_ptr<drmModeCrtc, MivoDrmFree<drmModeCrtc, drmModeFreeCrtc>>;
using MivoDrmObjectProperties =
    std::unique_ptr<drmModeObjectProperties,
                    MivoDrmFree<drmModeObjectProperties, drmModeFreeObjectProperties>>;
using MivoDrmProperty =
    std::unique_ptr<drmModePropertyRes, MivoDrmFree<drmModePropertyRes, drmModeFreeProperty>>;
using MivoDrmPropertyBlob =
    std::unique_ptr<drmModePropertyBlobRes,
                    MivoDrmFree<drmModePropertyBlobRes, drmModeFreePropertyBlob>>;

// dlopen handle of a library, closed with dlclose.
struct MivoDlClose {
  void operator()(void* handle) const { dlclose(handle); }
};
using MivoDlHandle = std::unique_ptr<void, MivoDlClose>;
