#pragma once
// "Connect to a server": the saved connections on the left, the connect form
// on the right, one connection attempt at a time on a "varnwick-connect"
// worker, and the question about an unknown server key. Each frame answers
// its dispatcher with one outcome.
#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/connect/connect_form.hpp"
#include "core/repaint.hpp"
#include "domain/settings.hpp"

namespace varnwick {

class WindowControl;

struct ConnectStay {};
struct ConnectClose {};
struct ConnectConnected {
    RemoteServer server;
    Location location;
};
struct ConnectSave {};
struct ConnectDelete {
    std::size_t index;
};
struct ConnectSshTerminal {
    std::size_t index;
};
using ConnectDialogOutcome =
    std::variant<ConnectStay, ConnectClose, ConnectConnected, ConnectSave, ConnectDelete, ConnectSshTerminal>;

// Validates the form and starts one attempt; a validation error goes to the
// form's error line and starts nothing.
void connect_dialog_start(ConnectForm& form, std::optional<std::string> accepted_fingerprint, RepaintNotifier repaint);

// Takes the attempt's answer, if any, without waiting: a location gives the
// Connected outcome; an error goes to the form.
std::optional<ConnectConnected> connect_dialog_poll(ConnectForm& form);

// One frame of the dialog.
ConnectDialogOutcome connect_dialog_ui(ConnectForm& form, bool close_requested, bool enter_pressed,
                                       const std::vector<SavedConnection>& saved, float available_width,
                                       WindowControl& window);

}  // namespace varnwick
