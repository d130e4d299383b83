#pragma once

// An observable value with named observers. The ambient-light subject and the
// partial-update subjects implement it with K = std::string, V = int.

#include "mivo_interface.h"

template <typename K, typename V>
class MivoSubjectInterface {
 public:
  // observer may be null where the subject only counts names (partial update).
  virtual int Register(const K& name, MivoNotifyInterface<V>* observer) = 0;
  virtual int DeRegister(const K& name) = 0;
  virtual int SetVal(const V& value) = 0;
  virtual int GetVal(V& value) = 0;
  virtual ~MivoSubjectInterface() = default;
};
