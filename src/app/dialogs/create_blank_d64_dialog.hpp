#pragma once
// "Create blank D64": file name, disk label and disk ID of a new empty disk
// image, created on a worker while the dialog keeps drawing. The form submits
// on Enter or the Create button only, never when a field loses the focus.
#include <cstddef>
#include <string>

namespace varnwick {

struct App;
struct CreateBlankD64Dialog;
struct DialogKeys;
enum class DialogEnding;

// For `folder`, opened from tab `tab_index` of pane `side`.
CreateBlankD64Dialog blank_d64_dialog_new(const std::string& folder, unsigned side, std::size_t tab_index);

DialogEnding create_blank_d64_frame(App& app, CreateBlankD64Dialog& dialog, const DialogKeys& keys,
                                    float available_width);

}  // namespace varnwick
