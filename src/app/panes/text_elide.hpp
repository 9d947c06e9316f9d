#pragma once
// Shortening texts that do not fit a cell: an ellipsis at the end for names and
// titles, at the start for paths (so the file name stays visible). The search
// over prefix lengths is binary, so a text of n characters costs about
// log2(n) + 2 measurements, whatever font sits behind the measuring function.
#include <functional>
#include <string>
#include <string_view>

struct ImFont;

namespace varnwick {

// Width of a text laid out on one line.
using TextMeasure = std::function<float(std::string_view)>;

// The text unchanged when it fits; else the longest prefix (whole characters)
// followed by the suffix that fits; empty when even the suffix does not fit.
std::string elide_end(std::string_view text, float max_width, std::string_view suffix, const TextMeasure& measure);
// As above, writing into `out` (which keeps its capacity between calls).
void elide_end_into(std::string& out, std::string_view text, float max_width, std::string_view suffix,
                    const TextMeasure& measure);

// The same with the toolkit's font at a size in points (the current font when
// `font` is null). The toolkit must have a current context.
float text_width(ImFont* font, float size, std::string_view text);
std::string text_elide_end(ImFont* font, float size, std::string_view text, float max_width, std::string_view suffix);
TextMeasure font_measure(ImFont* font, float size);

}  // namespace varnwick
