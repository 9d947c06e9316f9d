#pragma once
// A worker of the interface whose only word is whether its work failed: the
// name dialog's action on a server, the keyring steps of a saved connection.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/channel.hpp"
#include "core/repaint.hpp"
#include "domain/result.hpp"

namespace varnwick {

// Nothing when the work went through, else the failure's text.
using WorkAnswer = std::optional<std::string>;

// Runs `work` on a detached worker named `name`; its answer arrives on the
// receiver given back, and then a frame is asked for. What `work` throws
// answers as an internal error. Fails with the system's text when no worker
// could start.
Result<Receiver<WorkAnswer>> start_answer_worker(std::string_view name, std::function<WorkAnswer()> work,
                                                 RepaintNotifier repaint);

}  // namespace varnwick
