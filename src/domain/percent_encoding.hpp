#pragma once
// "%XX" escapes of bytes in text that travels as a URL part or a recorded
// path, and the hexadecimal digits they are made of.
#include <string>
#include <string_view>

namespace varnwick {

// The value of one hexadecimal digit of either case; -1 for anything else.
int hex_digit_value(char c);

// Every "%" followed by two hexadecimal digits becomes that byte; a "%"
// without them stays as it is.
std::string percent_decode(std::string_view text);

// Appends `text` with every byte other than ASCII letters, digits, "-", ".",
// "_", "~" and the characters of `also_plain` written as "%XX" (upper-case
// digits).
void percent_encode_into(std::string& out, std::string_view text, std::string_view also_plain);

}  // namespace varnwick
