#include "host/vt/char_width.h"

#include <utf8proc.h>

namespace scrivlet::host {

int CharWidthOutsideAscii(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return 0;
  if (c > 0x10FFFF) return 1;  // not a code point: shown as U+FFFD would be
  const utf8proc_int32_t code = static_cast<utf8proc_int32_t>(c);
  // Private use holds powerline and icon-font symbols, which terminals draw
  // in one cell.
  if (utf8proc_category(code) == UTF8PROC_CATEGORY_CO) return 1;
  const int width = utf8proc_charwidth(code);
  return width < 0 ? 0 : (width > 2 ? 2 : width);
}

bool IsUnicodeFormat(char32_t c) {
  return c <= 0x10FFFF &&
         utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_CF;
}

}  // namespace scrivlet::host
