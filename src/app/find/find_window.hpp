#pragma once
// The body of the Find files dialog: header with the status of the search,
// the form, the sortable results, the preview of the selected result and the
// buttons. It edits the state and reports at most one action per frame.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/find/find_state.hpp"

namespace varnwick {

struct FindWindowInputs {
    float max_width = 1000;
    float max_height = 880;
    std::vector<std::string> recent_masks;
    std::vector<std::string> recent_texts;
    bool enter = false;
};

void find_results_window(FindState& state, const FindWindowInputs& inputs, FindAction& action);

// One line of the preview split into runs; true marks the runs to highlight.
// Without match case both sides are lower-cased; a line whose lower case
// changes its length is left unmarked then.
std::vector<std::pair<std::string_view, bool>> preview_line_layout(std::string_view line, std::string_view mark,
                                                                    bool match_case);

// The header's status line of a run.
std::string find_status_text(const FindState& state);

}  // namespace varnwick
