#pragma once
// The notification-area icon of the desktop: a StatusNotifierItem on the
// session bus with its menu (com.canonical.dbusmenu). The item registers
// with the desktop's StatusNotifierWatcher and registers again whenever a
// watcher (re)appears on the bus (the tray host restarted). Without a
// watcher the icon is simply not shown; nothing waits for one.
//
// The bus is served by a thread of the icon's own; the events it reports
// arrive on that thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "domain/result.hpp"

namespace varnwick::platform {

enum class TrayEvent {
    Activate,  // a click on the icon
    Open,      // the menu's "open" row
    Exit,      // the menu's "exit" row
};

struct TrayIconLook {
    std::string tooltip;
    std::string open_label;
    std::string exit_label;
    // Square straight-alpha RGBA pixels, rows top down.
    int size = 0;
    std::vector<std::uint8_t> rgba;
};

class TrayIcon {
public:
    // Connects to the session bus and offers the item; an error when there
    // is no session bus.
    static Result<std::unique_ptr<TrayIcon>> start(TrayIconLook look, std::function<void(TrayEvent)> on_event);
    virtual ~TrayIcon() = default;

    // A watcher has taken the item and a tray host shows it.
    virtual bool shown() const = 0;
    // The texts in another language; the host is told they changed.
    virtual void set_texts(std::string tooltip, std::string open_label, std::string exit_label) = 0;
    // The bus name the item is offered under.
    virtual std::string bus_name() const = 0;
};

}  // namespace varnwick::platform
