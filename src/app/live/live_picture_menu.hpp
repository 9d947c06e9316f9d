#pragma once
// The live view's Picture menu: monitor frame, border crop, effects and the
// brightness, contrast and saturation sliders. Changes apply at once.
#include "domain/settings.hpp"

namespace varnwick {

// The body of the open menu; true when the settings changed this frame.
bool live_picture_menu(LivePicture& picture);

}  // namespace varnwick
