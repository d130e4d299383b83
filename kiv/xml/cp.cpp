// The reader base: the document, the walk over it and the conversion of element texts.
// The only file of the Kiv readers that sees tinyxml2.

#include "kiv/xml/cp.h"

#include <tinyxml2.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "mivo_capped_file.h"

#define MIVO_LOG_CLASS "CP"

namespace {

constexpr size_t kRawSize = 100;         // GetRawValue's buffer: 99 characters and the end
constexpr size_t kArrayTextSize = 1024;  // an array's text: 1023 characters and the end
constexpr size_t kPieceSize = 15;        // one array value: 14 characters and the end
constexpr size_t kIdPrefix = 7;          // characters of a reader's id a group id must begin with
// PrintArray stops after this many values, which bounds the log line.
constexpr int kPrintedValues = 33;

// An empty prefix matches every text.
bool StartsWith(const char* text, const char* prefix) {
  return strncmp(text, prefix, strlen(prefix)) == 0;
}

// The number at the start of text (after white space), as far as it goes; false when
// there is none or it does not fit.
bool ScanLong(const char* text, int base, long long min, long long max, long long* out) {
  // strtoll reports overflow through errno, so an older error must be cleared first. Text after
  // the number is ignored: "12ab" gives 12, while "ab" leaves end at text and fails.
  errno = 0;
  char* end = nullptr;
  long long v = strtoll(text, &end, base);
  if (end == text || errno == ERANGE || v < min || v > max) return false;
  *out = v;
  return true;
}

// As "%X": hexadecimal digits, an optional 0x, unsigned.
bool ScanHex(const char* text, uint32_t* out) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
  // Also stops "-0", which strtoll would turn into 0 and the range test would accept.
  if (*text == '-') return false;
  long long v = 0;
  if (!ScanLong(text, 16, 0, UINT32_MAX, &v)) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// Finite values only: "nan" and "inf" are refused.
bool ScanDouble(const char* text, double* out) {
  errno = 0;
  char* end = nullptr;
  double v = strtod(text, &end);
  if (end == text || errno == ERANGE || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

const char* ErrorText(int code) {
  switch (code) {
    case kCpNotParsed:
      return "ERROR: File was not parsed";
    case kCpBadFormat:
      return "ERROR: File not of right format";
    case kCpBadParams:
      return "ERROR: Encountered Bad Parameters to function";
    case kCpNotFound:
      return "ERROR: Corresponding element was not found";
    case kCpNoText:
      return "ERROR: Text corresponding to object not found";
    case kCpBadContent:
      return "ERROR: Content in object not in compliant format";
    case kCpNoType:
      return "ERROR: Array Element has no type Attribute";
    case kCpNoMemory:
      return "ERROR: Ran out of memory";
    default:
      return "ERROR: Unknown error id encountered";
  }
}

// Ties an array's element type to the value types AddValueOfType stores in that form. Without this
// check a double could be written into an int slot. Another element type does not compile until it
// has a specialisation.
template <typename T>
struct ArrayOf;
template <>
struct ArrayOf<int> {
  static bool Fits(CpValueType t) { return t == kCpInt; }
};
template <>
struct ArrayOf<unsigned int> {
  static bool Fits(CpValueType t) { return t == kCpUint || t == kCpHex; }
};
template <>
struct ArrayOf<double> {
  static bool Fits(CpValueType t) { return t == kCpDouble; }
};

}  // namespace

// Constructor and destructor are defined here because deleting the document needs the full
// tinyxml2 type.
CP::CP() = default;
CP::~CP() = default;

bool CP::KivLogAtLeast(uint32_t level) const { return MivoLogEnabled(log_level_, level); }

// current_ points into the document, so it is dropped together with the parsed state, before
// ParseXML replaces doc_.
void CP::SetFileParsed(bool parsed) {
  loaded_ = parsed;
  if (!parsed) current_ = nullptr;
}

void CP::XMLParseError(int code) { MIVO_LOGE("%s", ErrorText(code)); }

// Loads the file and leaves current_ on the top Group element. loaded_ is set last, so after a
// failure GetElement answers kCpNotParsed.
int CP::ParseXML(const char* path) {
  SetFileParsed(false);
  if (path == nullptr) return kCpNotParsed;
  // A huge file would hold the thread that builds the context for seconds.
  std::string text;
  const int read = MivoReadCappedFile(path, &text);
  if (read == -EFBIG) {
    MIVO_LOGE("Parsing XML failed, %s is larger than %zu bytes", path, kMivoMaxConfigFileBytes);
    return kCpNotParsed;
  }
  doc_ = std::make_unique<tinyxml2::XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE);
  // Other read failures are turned into tinyxml2's file-not-found code, so one branch below logs
  // both a failed read and a failed parse.
  tinyxml2::XMLError err =
      read != 0 ? tinyxml2::XML_ERROR_FILE_NOT_FOUND : doc_->Parse(text.data(), text.size());
  if (err != tinyxml2::XML_SUCCESS) {
    MIVO_LOGE("Parsing XML failed with errno = %d", -static_cast<int>(err));
    return kCpNotParsed;
  }
  // This works before loaded_ is set because FindChild tests doc_ alone.
  int ret = TraverseToNode("Group");
  if (ret != 0) {
    MIVO_LOGE("Traverse to Group node failed with errno = %d", ret);
    return ret;
  }
  loaded_ = true;
  return 0;
}

// Among the element children of the current node (the document when there is none),
// the first whose name begins with name (and, with_id, whose "id" is id). Text,
// comments and declarations between them are passed over.
int CP::FindChild(const char* name, bool with_id, uint8_t id, tinyxml2::XMLElement** found) {
  if (name == nullptr) return kCpBadParams;
  if (!doc_) return kCpNotParsed;
  tinyxml2::XMLNode* parent = current_ != nullptr ? current_ : doc_.get();
  // A parent with no child nodes gives kCpBadFormat; one whose children do not match gives
  // kCpNotFound.
  if (parent->NoChildren()) return kCpBadFormat;
  for (tinyxml2::XMLElement* e = parent->FirstChildElement(); e != nullptr;
       e = e->NextSiblingElement()) {
    // Document order decides between names with the same beginning: a search for "Table" stops at
    // "Table2" if that comes first.
    if (!StartsWith(e->Name(), name)) continue;
    // A missing id counts as 0, so a search for id 0 also finds an element without one.
    if (with_id && e->IntAttribute("id", 0) != id) continue;
    *found = e;
    return 0;
  }
  return kCpNotFound;
}

int CP::MoveToChild(const char* name, bool with_id, uint8_t id) {
  tinyxml2::XMLElement* e = nullptr;
  int ret = FindChild(name, with_id, id, &e);
  // A failed search leaves the position unchanged, so the caller can try another name from the
  // same place.
  if (ret == 0) current_ = e;
  return ret;
}

int CP::TraverseToNode(const char* name) {
  MIVO_LOGV(log_level_, "Traversing to node: %s", name ? name : "(null)");
  return MoveToChild(name, false, 0);
}

int CP::TraverseToNode(const char* name, uint8_t id) {
  MIVO_LOGV(log_level_, "Traversing to node: %s:%d", name ? name : "(null)", id);
  return MoveToChild(name, true, id);
}

int CP::TraverseToParent() {
  MIVO_LOGV(log_level_, "Traversing back to parent node");
  if (current_ == nullptr || current_->Parent() == nullptr) return kCpBadFormat;
  tinyxml2::XMLNode* parent = current_->Parent();
  // The document is represented by null. Going up from the top element gives null, and a further
  // step up is refused with kCpBadFormat.
  current_ = parent == doc_.get() ? nullptr : parent;
  return 0;
}

// Searches below current_ without moving it, so sibling values can be read in any order.
int CP::GetElement(const char* name, tinyxml2::XMLElement** element) {
  if (!loaded_) return kCpNotParsed;
  if (element == nullptr) return kCpBadParams;
  return FindChild(name, false, 0, element);
}

// Gives the caller a buffer to release with delete[], also when the element or its text is then
// not found. Only a null out or a failed allocation leaves nothing to free.
int CP::GetRawValue(const char* name, char** out) {
  if (out == nullptr) return kCpBadParams;
  *out = new (std::nothrow) char[kRawSize]();
  if (*out == nullptr) return kCpNoMemory;
  tinyxml2::XMLElement* e = nullptr;
  int ret = GetElement(name, &e);
  if (ret != 0) return ret;
  const char* text = e->GetText();
  if (text == nullptr) return kCpNotFound;
  if (*text == '\0') return kCpNoText;
  // The buffer was zeroed and its last byte is not written, so a text longer than 99 characters is
  // cut and still terminated.
  strncpy(*out, text, kRawSize - 1);
  return 0;
}

int CP::GetTypedValue(const char* name, void* out, CpValueType type) {
  if (out == nullptr) return kCpBadParams;
  char* raw = nullptr;
  int ret = GetRawValue(name, &raw);
  if (ret == 0) ret = AddValueOfType(raw, out, type);
  // Runs on success and failure alike, because GetRawValue may have allocated before it failed;
  // deleting null does nothing.
  delete[] raw;
  return ret;
}

int CP::GetIntegerValue(const char* name, int* out) { return GetTypedValue(name, out, kCpInt); }

int CP::GetDoubleValue(const char* name, double* out) {
  return GetTypedValue(name, out, kCpDouble);
}

int CP::GetHexValue(const char* name, uint32_t* out) { return GetTypedValue(name, out, kCpHex); }

// "int" also takes "integer", "uint" also "uint32": the known word's length counts.
int CP::GetElementUnits(const char* name) {
  tinyxml2::XMLElement* e = nullptr;
  int ret = GetElement(name, &e);
  if (ret != 0) {
    MIVO_LOGE("Element name - %s not found!", name ? name : "(null)");
    return ret;
  }
  const char* units = e->Attribute("units");
  // A missing attribute is kept apart from an empty one, which means hexadecimal.
  if (units == nullptr) return kCpNoUnits;
  if (*units == '\0') return kCpHex;
  if (StartsWith(units, "int")) return kCpInt;
  if (StartsWith(units, "uint")) return kCpUint;
  if (StartsWith(units, "long")) return kCpLong;
  if (StartsWith(units, "double")) return kCpDouble;
  return kCpOther;
}

// Reads the id of the root element wherever current_ stands. The caller's buffer must hold
// kRawSize bytes, since strncpy fills the unused rest with zeros.
int CP::GetGroupID(char* out) {
  if (!loaded_) return kCpNotParsed;
  if (out == nullptr) return kCpBadParams;
  tinyxml2::XMLElement* root = doc_->RootElement();
  if (root == nullptr) return kCpBadParams;
  const char* id = root->Attribute("id");
  if (id == nullptr) return kCpNoType;
  strncpy(out, id, kRawSize - 1);
  out[kRawSize - 1] = '\0';
  return 0;
}

// Compares the first seven characters only, so ids that differ from the eighth on count as the
// same.
int CP::VerifyGroupId(const char* reader_id) {
  char id[kRawSize] = {};
  int ret = GetGroupID(id);
  if (ret != 0) return ret;
  return strncmp(id, reader_id, kIdPrefix) == 0 ? 0 : kCpBadContent;
}

void CP::PrintVersion() {
  if (!loaded_) return;
  char* raw = nullptr;
  // The version is looked up below current_, so this finds it only while the position is on its
  // parent.
  if (GetRawValue("version", &raw) == 0)
    MIVO_LOGV(log_level_, "%s: XML version: %s", "PrintVersion", raw);
  delete[] raw;
}

// Writes dest only when the whole conversion succeeds. The caller must pass a dest of the C++ type
// that belongs to type, since the pointer is untyped.
int CP::AddValueOfType(const char* text, void* dest, CpValueType type) {
  if (text == nullptr || dest == nullptr) return kCpBadContent;
  long long v = 0;
  switch (type) {
    case kCpInt:
      if (!ScanLong(text, 10, INT_MIN, INT_MAX, &v)) return kCpBadContent;
      *static_cast<int*>(dest) = static_cast<int>(v);
      return 0;
    case kCpUint:
      // The wider long long keeps the limits exact: 4294967295 is accepted, while 4294967296 and
      // -1 are refused and do not wrap.
      if (!ScanLong(text, 10, 0, UINT32_MAX, &v)) return kCpBadContent;
      *static_cast<unsigned int*>(dest) = static_cast<unsigned int>(v);
      return 0;
    case kCpLong:
      if (!ScanLong(text, 10, LONG_MIN, LONG_MAX, &v)) return kCpBadContent;
      *static_cast<long*>(dest) = static_cast<long>(v);
      return 0;
    case kCpDouble:
      return ScanDouble(text, static_cast<double*>(dest)) ? 0 : kCpBadContent;
    case kCpHex:
      return ScanHex(text, static_cast<uint32_t*>(dest)) ? 0 : kCpBadContent;
    default:
      return kCpBadContent;
  }
}

// The text holds at most one value for every two characters (a value and its blank),
// so a count beyond that can only fail and is refused before anything is allocated.
template <typename T>
int CP::ParseAsArray(const char* name, CpValueType type, T** out, int count) {
  if (out == nullptr) return kCpBadParams;
  *out = nullptr;
  if (count <= 0 || name == nullptr) return kCpBadParams;
  if (!ArrayOf<T>::Fits(type)) return kCpBadContent;
  tinyxml2::XMLElement* e = nullptr;
  int ret = GetElement(name, &e);
  if (ret != 0) return ret;
  const char* text = e->GetText();
  if (text == nullptr) return kCpNotFound;
  char copy[kArrayTextSize] = {};
  // strtok_r writes into the text it splits, so it gets a copy and the document stays intact. Text
  // after the first 1023 characters takes no part.
  strncpy(copy, text, kArrayTextSize - 1);
  const size_t length = strlen(copy);
  if (length == 0) return kCpNoText;
  // "1 2 3" has length 5, so up to (5 + 1) / 2 = 3 values are possible and a count of 4 is
  // refused. With 1023 characters the highest count is 512.
  if (static_cast<size_t>(count) > (length + 1) / 2) return kCpBadContent;
  T* values = new (std::nothrow) T[count]();
  if (values == nullptr) return kCpNoMemory;
  int read = 0;
  char* save = nullptr;
  // Runs of blanks count as one separator, and values beyond count are ignored.
  for (char* piece = strtok_r(copy, " ", &save); piece != nullptr && read < count;
       piece = strtok_r(nullptr, " ", &save)) {
    // A piece that begins with a line break is skipped whole, so the first value on a new line
    // needs a blank before it.
    if (piece[0] == '\n' || piece[0] == '\r') continue;
    char cut[kPieceSize] = {};
    strncpy(cut, piece, kPieceSize - 1);
    if (AddValueOfType(cut, &values[read], type) != 0) {
      MIVO_LOGE("Error at Element = %s, Index = %d", name, read);
      delete[] values;
      return kCpBadContent;
    }
    ++read;
  }
  // Too few values fail the whole array: it is freed and the caller's pointer stays null.
  if (read < count) {
    delete[] values;
    return kCpBadContent;
  }
  *out = values;
  return 0;
}

template <typename T>
int CP::ParseArrayElement(const char* name, CpValueType type, T** out, int count) {
  if (out != nullptr) *out = nullptr;
  int units = GetElementUnits(name);
  if (units < 0) return units;
  if (units == kCpNoUnits) return kCpNoType;
  // The declared units must equal the requested type, so an array with empty units can be read
  // only as kCpHex.
  if (units != static_cast<int>(type)) return kCpBadContent;
  return ParseAsArray(name, type, out, count);
}

// The template bodies are in this file, so an element type used by a reader elsewhere must be
// instantiated here or linking fails.
template int CP::ParseAsArray<int>(const char*, CpValueType, int**, int);
template int CP::ParseAsArray<unsigned int>(const char*, CpValueType, unsigned int**, int);
template int CP::ParseAsArray<double>(const char*, CpValueType, double**, int);
template int CP::ParseArrayElement<int>(const char*, CpValueType, int**, int);
template int CP::ParseArrayElement<unsigned int>(const char*, CpValueType, unsigned int**, int);
template int CP::ParseArrayElement<double>(const char*, CpValueType, double**, int);

int CP::ParseTable(const char* name, uint32_t length, uint32_t** out) {
  // A plain cast could turn a huge length negative. INT_MAX stays positive and is then refused by
  // the count test in ParseAsArray.
  int count = length > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
  return ParseArrayElement<unsigned int>(name, kCpUint, out, count);
}

void CP::PrintArray(const void* values, int length, CpValueType type) {
  if (length < 1) {
    MIVO_LOGE("Error: length of array is %d", length);
    return;
  }
  // The range test relies on the enum order, with kCpInt lowest and kCpHex highest among the
  // printable types.
  if (type < kCpInt || type > kCpHex || values == nullptr) {
    MIVO_LOGE("Unknown type to print array, returning");
    MIVO_LOGE("Error encounterd!");
    return;
  }
  std::string line;
  // A very large double needs more than 63 characters with %f; snprintf then cuts it, so the
  // trailing blank is lost too.
  char one[64];
  for (int i = 0; i < length && i < kPrintedValues; ++i) {
    if (type == kCpInt)
      snprintf(one, sizeof(one), "%d ", static_cast<const int*>(values)[i]);
    else if (type == kCpLong)
      snprintf(one, sizeof(one), "%ld ", static_cast<const long*>(values)[i]);
    else if (type == kCpDouble)
      snprintf(one, sizeof(one), "%f ", static_cast<const double*>(values)[i]);
    else
      snprintf(one, sizeof(one), "%u ", static_cast<const unsigned int*>(values)[i]);
    line += one;
  }
  MIVO_LOGI(log_level_, "%s", line.c_str());
}

// Runs a whole read: the document is parsed, ParseParameters collects the values and
// CopyParameters hands them over. The block is written last, so a failure before that leaves it
// unchanged.
int CP::ConfigureParameters(std::string& path, void* block) {
  int ret = block == nullptr ? kCpBadParams : ParseXML(path.c_str());
  if (ret == 0) ret = ParseParameters();
  if (ret != 0) {
    XMLParseError(ret);
    return ret;
  }
  CopyParameters(block);
  return 0;
}

// The result for a reader without mode records. InitXMLConfigParameters accepts -EOPNOTSUPP, but
// kCpNotParsed makes it fail.
int CP::DynamicConfigureParameters(void*) { return loaded_ ? -EOPNOTSUPP : kCpNotParsed; }

void CP::DumpTitle(const char* feature) {
  MIVO_LOGI(log_level_, "****************************************************************");
  MIVO_LOGI(log_level_, "Printing out the parsed parameters for %s", feature);
}

void CP::DumpScalar(const char* label, long value) {
  std::string padded(label);
  // Aligns the equals signs: "Mode" gets 27 underscores, and a label of 31 or more characters
  // stays as it is.
  if (padded.size() < 31) padded.resize(31, '_');
  MIVO_LOGI(log_level_, "%s= %ld", padded.c_str(), value);
}

void CP::DumpArray(const char* name, const void* values, uint32_t length, CpValueType type) {
  MIVO_LOGI(log_level_, "%s =>", name);
  PrintArray(values, length > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(length),
             type);
}

// memcpy works at any offset, even one not aligned for a u32. The caller must keep offset plus
// four bytes within the record.
void CP::StoreU32(void* record, size_t offset, uint32_t value) {
  memcpy(static_cast<uint8_t*>(record) + offset, &value, sizeof(value));
}

void CP::StoreU64(void* record, size_t offset, uint64_t value) {
  memcpy(static_cast<uint8_t*>(record) + offset, &value, sizeof(value));
}
