/*
 * Serves Android properties from an in-memory table, filled on first use from the file named by
 * MIVO_PROP_FILE. Reads and writes share one mutex and both load the file first, so a value set by
 * code wins over the file's until MivoPropertiesReset empties the table and the next call reads
 * the file again.
 */
#include <cutils/properties.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "mivo_platform/properties_test.h"
#include "mivo_thread_annotations.h"

namespace {

MivoMutex g_mutex;
bool g_loaded MIVO_GUARDED_BY(g_mutex) = false;
std::map<std::string, std::string> g_table MIVO_GUARDED_BY(g_mutex);

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Lines that do not fit the property limits are skipped, as init would refuse them.
void LoadLocked() MIVO_REQUIRES(g_mutex) {
  if (g_loaded) return;
  // Set before the file is tried, so a missing file is not looked for again on each call.
  g_loaded = true;
  const char* path = getenv("MIVO_PROP_FILE");
  if (path == nullptr || *path == '\0') return;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    // Splits at the first '=': "a = b=c" gives key "a" and value "b=c".
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Trim(t.substr(0, eq));
    std::string value = Trim(t.substr(eq + 1));
    if (key.empty() || value.size() >= PROPERTY_VALUE_MAX) continue;
    g_table[key] = value;
  }
}

// value must have room for PROPERTY_VALUE_MAX bytes; a longer default is cut to fit, terminator
// included.
int CopyOut(char* value, const char* src) {
  size_t len = strnlen(src, PROPERTY_VALUE_MAX - 1);
  memcpy(value, src, len);
  value[len] = '\0';
  return static_cast<int>(len);
}

}  // namespace

extern "C" int property_get(const char* key, char* value, const char* default_value) {
  if (value == nullptr) return 0;
  MivoLockGuard lock(g_mutex);
  LoadLocked();
  if (key != nullptr) {
    auto it = g_table.find(key);
    if (it != g_table.end()) return CopyOut(value, it->second.c_str());
  }
  if (default_value != nullptr) return CopyOut(value, default_value);
  value[0] = '\0';
  return 0;
}

extern "C" int property_set(const char* key, const char* value) {
  if (key == nullptr || *key == '\0') return -1;
  if (value == nullptr) value = "";
  if (strlen(value) >= PROPERTY_VALUE_MAX) return -1;
  MivoLockGuard lock(g_mutex);
  LoadLocked();
  g_table[key] = value;
  return 0;
}

extern "C" void MivoPropertiesReset() {
  MivoLockGuard lock(g_mutex);
  g_table.clear();
  g_loaded = false;
}
