// CharWidth: how many cells a character takes on a terminal.
//
// 2 for East Asian wide and fullwidth characters and emoji shown as emoji by
// default; 0 for what joins the character before it (combining marks,
// variation selectors, the zero-width joiner and other zero-width format
// characters); 1 for everything else, including U+FFFD, private use and
// unassigned code points. The widths are libutf8proc's (its Unicode
// version), as tmux uses them. Controls (C0, DEL, C1) give 0: the console
// acts on them or drops them and never draws them.
#pragma once

namespace scrivlet::host {

// True for Unicode's format characters (general category Cf, as libutf8proc
// knows it): the bidirectional controls, the zero-width space, joiners and
// word joiner, the soft hyphen, the byte order mark, the tag characters and
// the like, which show nothing of their own.
bool IsUnicodeFormat(char32_t c);

int CharWidthOutsideAscii(char32_t c);

inline int CharWidth(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return 1;
  return CharWidthOutsideAscii(c);
}

}  // namespace scrivlet::host
