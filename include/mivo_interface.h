#pragma once

// The five interfaces that carry every interaction between the parts of the service.
// Each returns 0 or a negative errno.

#include <vector>

#include "mivo_types.h"

template <typename T>
class MivoClientInterface {
 public:
  // Copies the record and queues it for the endpoint's own thread.
  virtual int Post(const T& record) = 0;
  virtual ~MivoClientInterface() = default;
};

template <typename T>
class MivoNotifyInterface {
 public:
  virtual int Notify(const T& value) = 0;
  virtual ~MivoNotifyInterface() = default;
};

template <typename T>
class MivoFeatureInterface {
 public:
  virtual ~MivoFeatureInterface() = default;
  virtual int On() = 0;
  virtual int SetParams(T param, void* payload) = 0;
  virtual int GetParams(T param, void* payload) = 0;
  virtual int Off() = 0;
};

template <typename T>
class MivoDriverInterface {
 public:
  virtual ~MivoDriverInterface() = default;
  virtual int Open(MivoDisplayType display) = 0;
  virtual int SetParams(T param, void* payload) = 0;
  virtual int GetParams(T param, void* payload) = 0;
  virtual int Close() = 0;
};

template <typename T>
class MivoEventInterface {
 public:
  virtual ~MivoEventInterface() = default;
  virtual int Init(int queue_fd, const std::vector<T>& requests) = 0;
  virtual int Deinit() = 0;
  virtual int EnableNotifications(T& request) = 0;
  // Blocks in a poll over the owner's wake pipe and the event descriptors.
  virtual int ProcessNextEvent() = 0;
};
