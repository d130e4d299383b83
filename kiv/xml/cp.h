#pragma once

// Reader of the Kiv parameter files: an XML document whose root element "Group..."
// carries an "id" and holds one child element per parameter. CP loads the file and
// walks it; RILOHWParams, TEZHWParams and NUROHWParams know their feature's elements
// and fill the feature's library parameter block (disp_kiv.h).
//
// Tables that a reader hands to a block are allocated with new[]; whoever takes them
// frees them with CP::FreeArray.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "mivo_log.h"

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
class XMLNode;
}  // namespace tinyxml2

// The value type of an element, from its "units" attribute.
enum CpValueType : uint32_t {
  kCpNoUnits = 0,  // no "units" attribute
  kCpInt = 10,
  kCpUint = 11,
  kCpLong = 12,
  kCpDouble = 13,
  kCpHex = 14,    // a "units" attribute without a word
  kCpOther = 15,  // any other word
};

// Results of the readers besides 0.
enum CpError : int {
  kCpNotParsed = -1,
  kCpBadFormat = -ENOENT,
  kCpBadParams = -ESRCH,
  kCpNotFound = -EINTR,
  kCpNoText = -EIO,
  kCpBadContent = -ENXIO,
  kCpNoType = -E2BIG,
  kCpNoMemory = -ENOEXEC,
};

// A table of a parameter block, read by its element name, with the block field that
// holds its length (read from the same file before it).
template <typename Block>
struct CpTable {
  const char* name;
  uint32_t Block::*length;
  uint32_t* Block::*table;
};

class CP {
 public:
  CP();
  virtual void LoadDefaults() {}
  virtual int VerifyID() { return 0; }
  virtual ~CP();
  virtual int ParseParameters() { return 0; }
  // Reads the file at path and fills block (the feature's parameter block).
  virtual int ConfigureParameters(std::string& path, void* block);
  // Nuro only: fills the run-time mode records after ConfigureParameters.
  virtual int DynamicConfigureParameters(void* modes);

  CP(const CP&) = delete;
  CP& operator=(const CP&) = delete;

  int ParseXML(const char* path);
  int TraverseToNode(const char* name);
  int TraverseToNode(const char* name, uint8_t id);
  int TraverseToParent();
  int GetElement(const char* name, tinyxml2::XMLElement** element);
  // *out: a new 100-byte buffer (the caller frees it with delete[], also on failure).
  int GetRawValue(const char* name, char** out);
  int GetIntegerValue(const char* name, int* out);
  int GetDoubleValue(const char* name, double* out);
  int GetHexValue(const char* name, uint32_t* out);
  // A CpValueType, or an error for a missing element.
  int GetElementUnits(const char* name);
  // out: at least 100 bytes.
  int GetGroupID(char* out);
  void PrintVersion();
  int AddValueOfType(const char* text, void* dest, CpValueType type);
  // T is int, unsigned int or double. On success *out holds count values (new[]).
  template <typename T>
  int ParseAsArray(const char* name, CpValueType type, T** out, int count);
  template <typename T>
  int ParseArrayElement(const char* name, CpValueType type, T** out, int count);
  void PrintArray(const void* values, int length, CpValueType type);
  void SetFileParsed(bool parsed);
  void XMLParseError(int code);

  void SetMaxBrightness(uint32_t max_brightness) { max_brightness_ = max_brightness; }

  template <typename T>
  static void FreeArray(T*& table) {
    delete[] table;
    table = nullptr;
  }

 protected:
  // Copies the parsed values into the block after a successful ParseParameters.
  virtual void CopyParameters(void* block) = 0;
  // VerifyID of a reader: the group id must begin with the first seven characters of
  // the reader's id.
  int VerifyGroupId(const char* reader_id);
  bool Loaded() const { return loaded_; }
  bool KivLogAtLeast(uint32_t level) const;
  // A "uint" table of length values (the length read from the same file).
  int ParseTable(const char* name, uint32_t length, uint32_t** out);
  // Dump lines: the banner with the feature's name, one "label___= value" line, one
  // array with its name.
  void DumpTitle(const char* feature);
  void DumpScalar(const char* label, long value);
  void DumpArray(const char* name, const void* values, uint32_t length, CpValueType type);
  static void StoreU32(void* record, size_t offset, uint32_t value);
  static void StoreU64(void* record, size_t offset, uint64_t value);
  static void StoreWord(void* record, size_t offset, uint32_t value, bool wide) {
    if (wide)
      StoreU64(record, offset, value);
    else
      StoreU32(record, offset, value);
  }

  // Rows first to end of a reader's table list, into parsed.
  template <typename Block, size_t N>
  int ParseTableRows(Block& parsed, const CpTable<Block> (&rows)[N], size_t first = 0,
                     size_t end = N) {
    for (size_t i = first; i < end && i < N; ++i) {
      int ret = ParseTable(rows[i].name, parsed.*rows[i].length, &(parsed.*rows[i].table));
      if (ret != 0) return ret;
    }
    return 0;
  }
  template <typename Block, size_t N>
  static void FreeTableRows(Block& parsed, const CpTable<Block> (&rows)[N]) {
    for (const auto& row : rows) FreeArray(parsed.*row.table);
  }
  // The tables change owner: the block has them, the reader no longer.
  template <typename Block, size_t N>
  static void MoveTableRows(Block& from, Block& to, const CpTable<Block> (&rows)[N]) {
    for (const auto& row : rows) {
      to.*row.table = from.*row.table;
      from.*row.table = nullptr;
    }
  }

  uint32_t max_brightness_ = 0;

 private:
  int FindChild(const char* name, bool with_id, uint8_t id, tinyxml2::XMLElement** found);
  int GetTypedValue(const char* name, void* out, CpValueType type);
  int MoveToChild(const char* name, bool with_id, uint8_t id);

  bool loaded_ = false;
  std::unique_ptr<tinyxml2::XMLDocument> doc_;
  tinyxml2::XMLNode* current_ = nullptr;  // null: the document
  const MivoLogLevel* log_level_ = &MivoLog::kiv_debug_level;
};
