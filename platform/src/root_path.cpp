/*
 * Prefixes device paths with MIVO_ROOT, less its trailing slashes: "/tmp/r/" and "/sys/a" give
 * "/tmp/r/sys/a"; without a root they pass unchanged.
 */
#include "mivo_platform/root_path.h"

#include <cstdlib>

namespace mivo_platform {

std::string ResolvePath(const std::string& device_path) {
  const char* root = getenv("MIVO_ROOT");
  if (root == nullptr || *root == '\0') return device_path;
  std::string out(root);
  while (!out.empty() && out.back() == '/') out.pop_back();
  if (device_path.empty() || device_path[0] != '/') out.push_back('/');
  return out + device_path;
}

}  // namespace mivo_platform
