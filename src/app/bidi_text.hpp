#pragma once
// Right-to-left text as it is drawn. The toolkit lays every text out left to
// right, character by character; a line with Hebrew or Arabic in it is put in
// the order the Unicode bidirectional algorithm gives (ICU's ubidi) and its
// Arabic letters take their joined forms (ICU's Arabic shaping) before the
// toolkit draws it. For drawn texts only: fields edit the text as stored.
#include <string_view>

namespace varnwick {

// The visual form of toolkit text (see text_bridge.hpp), line by line. Text
// without right-to-left characters comes back as it is; otherwise a buffer of
// the calling thread that the next call reuses.
std::string_view visual_text(std::string_view toolkit);

}  // namespace varnwick
