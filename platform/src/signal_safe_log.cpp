// A log writer for signal handlers: formats on the stack and writes with one
// write(2). It allocates nothing and takes no lock, so it may run at any moment.

#include <android/log.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdlib>

#include "log_internal.h"
#include "mivo_platform/log_sink.h"

namespace {

// Bounded output buffer. Put drops what does not fit and keeps one byte back for the terminator,
// so n stays below a non-zero size.
struct Out {
  char* buf;
  size_t size;
  size_t n = 0;
  void Put(char c) {
    if (n + 1 < size) buf[n++] = c;
  }
  void PutStr(const char* s) {
    for (s = s ? s : "(null)"; *s; ++s) Put(*s);
  }
  void PutUnsigned(uint64_t v, unsigned base) {
    // Digits come out lowest first and are then put in reverse. A 64-bit value needs at most 20
    // digits in base 10 and 16 in base 16, so 24 is enough.
    char digits[24];
    int i = 0;
    do {
      unsigned d = static_cast<unsigned>(v % base);
      digits[i++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
      v /= base;
    } while (v != 0 && i < 24);
    while (i > 0) Put(digits[--i]);
  }
  void PutSigned(int64_t v) {
    if (v < 0) {
      Put('-');
      // Negates in unsigned arithmetic, since the lowest int64_t has no positive counterpart and
      // negating it as signed would overflow.
      PutUnsigned(static_cast<uint64_t>(0) - static_cast<uint64_t>(v), 10);
    } else {
      PutUnsigned(static_cast<uint64_t>(v), 10);
    }
  }
};

// Returns the number of characters stored, not the length of the full text as vsnprintf does.
size_t Format(char* buf, size_t size, const char* fmt, va_list ap) {
  Out out{buf, size};
  for (const char* p = fmt ? fmt : ""; *p; ++p) {
    if (*p != '%') {
      out.Put(*p);
      continue;
    }
    const char* spec = ++p;
    bool wide = false;
    while (*p == 'l' || *p == 'z') {
      wide = true;
      ++p;
    }
    switch (*p) {
      case 'd':
      case 'i':
        out.PutSigned(wide ? va_arg(ap, long) : va_arg(ap, int));
        break;
      case 'u':
        out.PutUnsigned(wide ? va_arg(ap, unsigned long) : va_arg(ap, unsigned), 10);
        break;
      case 'x':
        out.PutUnsigned(wide ? va_arg(ap, unsigned long) : va_arg(ap, unsigned), 16);
        break;
      case 'p':
        out.PutStr("0x");
        out.PutUnsigned(reinterpret_cast<uintptr_t>(va_arg(ap, void*)), 16);
        break;
      case 's':
        out.PutStr(va_arg(ap, const char*));
        break;
      case 'c':
        out.Put(static_cast<char>(va_arg(ap, int)));
        break;
      case '%':
        out.Put('%');
        break;
      case '\0':
        // Steps back so that the loop's increment lands on the terminator again rather than past
        // it.
        --p;
        break;
      default:
        // Widths and flags are not parsed: "%5d" is copied out as it stands and takes no argument,
        // so a later conversion gets that argument instead.
        out.Put('%');
        for (const char* c = spec; c <= p; ++c) out.Put(*c);
        break;
    }
  }
  if (size > 0) buf[out.n] = '\0';
  return out.n;
}

char Letter(int prio) {
  static const char kLetters[] = "??VDIWEF";
  return (prio >= 0 && prio < 8) ? kLetters[prio] : 'I';
}

}  // namespace

extern "C" size_t MivoSignalSafeFormat(char* buf, size_t size, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  size_t n = Format(buf, size, fmt, ap);
  va_end(ap);
  return n;
}

extern "C" void MivoSignalSafeLog(int prio, const char* tag, const char* fmt, ...) {
  char line[512];
  size_t n = 0;
  line[n++] = Letter(prio);
  line[n++] = '/';
  for (const char* t = tag ? tag : ""; *t && n < 64; ++t) line[n++] = *t;
  line[n++] = ':';
  line[n++] = ' ';
  va_list ap;
  va_start(ap, fmt);
  // The 1 held back is for the newline. With the longest tag n is 66 here, so Format gets 445 and
  // stores at most 444, and the newline goes to index 510.
  n += Format(line + n, sizeof(line) - n - 1, fmt, ap);
  va_end(ap);
  line[n++] = '\n';
  ssize_t ignored = write(mivo_platform_internal::CurrentLogFd(), line, n);
  (void)ignored;
}
