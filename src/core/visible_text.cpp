#include "core/visible_text.hpp"

#include <cstdio>

namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xc0) == 0x80; }

// The length of the well-formed UTF-8 character of two bytes or more at the
// start of the text, as RFC 3629 has them (no overlong form, no surrogate,
// nothing above U+10FFFF, nothing cut short), or 0 where there is none.
std::size_t utf8_length(std::string_view text)
{
    const auto lead = static_cast<unsigned char>(text[0]);
    // The length its lead byte gives, and the range its second byte must lie
    // in: narrower than a continuation byte's after E0 and F0 (no overlong
    // form), ED (no surrogate) and F4 (no more than U+10FFFF).
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    }
    if (length == 0 || text.size() < length)
        return 0;
    const auto second = static_cast<unsigned char>(text[1]);
    if (second < low || second > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (!is_continuation(static_cast<unsigned char>(text[i])))
            return 0;
    return length;
}

void escape(std::string& shown, char c)
{
    shown += '\\';
    switch (c) {
    case '\\': shown += '\\'; break;
    case '\a': shown += 'a'; break;
    case '\b': shown += 'b'; break;
    case '\t': shown += 't'; break;
    case '\n': shown += 'n'; break;
    case '\v': shown += 'v'; break;
    case '\f': shown += 'f'; break;
    case '\r': shown += 'r'; break;
    default: {
        char octal[4];
        std::snprintf(octal, sizeof octal, "%03o", static_cast<unsigned char>(c));
        shown += octal;
    }
    }
}

}  // namespace

std::string visible(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text[0]);
        if (const std::size_t length = utf8_length(text)) {
            // U+0080-U+009F is 0xc2 followed by 0x80-0x9f.
            if (byte == 0xc2 && static_cast<unsigned char>(text[1]) <= 0x9f) {
                escape(shown, text[0]);
                escape(shown, text[1]);
            } else {
                shown += text.substr(0, length);
            }
            text.remove_prefix(length);
            continue;
        }
        if (byte < 0x20 || byte == 0x7f || byte == '\\' || byte >= 0x80)
            escape(shown, text[0]);
        else
            shown += text[0];
        text.remove_prefix(1);
    }
    return shown;
}
