// Text from outside the program (a file's lines, a file name, a display
// name, the program's own name, an option) as a diagnostic may show it on a
// terminal.
#pragma once

#include <string>
#include <string_view>

// The text with each control character, each backslash and each byte that
// is not part of a well-formed UTF-8 character written as a C escape: \t \n
// \r and the other letter escapes where C has one, \ooo in octal otherwise
// (\033 for ESC), \\ for the backslash. Control characters are the C0 bytes
// 0x00-0x1f and DEL, and the C1 controls that some terminals act on:
// U+0080-U+009F in UTF-8 (each of its two bytes in octal). Well-formed is as
// RFC 3629 has it: no overlong form (C0 AF for "/", E0 82 9B for CSI), no
// UTF-16 surrogate, nothing above U+10FFFF, no sequence cut short, so that no
// terminal, however lenient, decodes a control from what passes. Every other
// character passes unchanged, so UTF-8 text stays readable.
std::string visible(std::string_view text);
