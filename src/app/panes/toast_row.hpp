#pragma once
// The row inside the notification card: the message and, when the
// notification carries one, its action button.
#include "app/notifications.hpp"

#include <optional>

namespace varnwick {

// Draws the row at the layout cursor. A click on the action button copies its
// command into `answer` (replacing what was there); the caller queues it.
void toast_action_row(const Toast& toast, std::optional<Command>& answer);

}  // namespace varnwick
