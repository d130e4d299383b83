#pragma once

// Owners for what the driver probes take from the system: descriptors, and one
// deleter per libdrm get/free pair. Each is held from the moment it is acquired.

#include <dlfcn.h>
#include <unistd.h>
#include <xf86drm.h>
#include <xf86drmMode.h>

#include <memory>
#include <utility>

// A descriptor with one owner, closed once with the function that matches how it was
// opened (close, or drmClose for the display driver).
class MivoUniqueFd {
 public:
  using Closer = int (*)(int);

  MivoUniqueFd() = default;
  explicit MivoUniqueFd(int fd, Closer closer = ::close) : fd_(fd), closer_(closer) {}
  ~MivoUniqueFd() { Reset(); }
  MivoUniqueFd(const MivoUniqueFd&) = delete;
  MivoUniqueFd& operator=(const MivoUniqueFd&) = delete;
  MivoUniqueFd(MivoUniqueFd&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), closer_(other.closer_) {}
  MivoUniqueFd& operator=(MivoUniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
      closer_ = other.closer_;
    }
    return *this;
  }

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  void Reset(int fd = -1, Closer closer = ::close) {
    if (fd_ >= 0) closer_(fd_);
    fd_ = fd;
    closer_ = closer;
  }

 private:
  int fd_ = -1;
  Closer closer_ = ::close;
};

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
