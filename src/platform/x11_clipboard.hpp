#pragma once
// The X11 CLIPBOARD selection for data the window toolkit does not carry
// (file lists, pictures). A private connection to the window's display holds
// an unmapped window that owns the selection; a service thread answers other
// programs' requests (TARGETS, TIMESTAMP and the offered targets, large data
// in INCR steps) until another owner takes the clipboard. Reading asks the
// current owner, which may be ourselves.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "domain/result.hpp"

namespace varnwick::platform {

// Target name (MIME type) and its bytes.
using SelectionData = std::vector<std::pair<std::string, std::string>>;

class X11Clipboard {
public:
    // Connects to the display (empty: $DISPLAY). Fails when no X display
    // can be reached. `toolkit_display` is the window toolkit's own Xlib
    // Display* (from its window information), or null: while the toolkit
    // holds the clipboard (text copied in this program) it can only answer
    // from the interface thread, which is the one asking, so its clipboard
    // is taken as holding no files instead of being asked.
    static Result<std::unique_ptr<X11Clipboard>> open(const std::string& display_name, void* toolkit_display = nullptr);
    ~X11Clipboard();
    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;

    // Takes the clipboard offering these targets.
    Status own(SelectionData data);
    // Whether this object still owns the clipboard.
    bool owns() const;
    // The targets the current owner offers (empty when nobody owns it).
    Result<std::vector<std::string>> targets(std::chrono::milliseconds timeout = std::chrono::seconds(2));
    // The bytes of one target; nothing when the owner refuses it.
    Result<std::optional<std::string>> read(const std::string& target,
                                            std::chrono::milliseconds timeout = std::chrono::seconds(2));

    struct State;

private:
    explicit X11Clipboard(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The display name of an Xlib Display* (as the window toolkit reports it).
std::string x11_display_name(void* display);

}  // namespace varnwick::platform
