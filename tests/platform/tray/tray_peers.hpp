/*
 * Gives a test a desktop to talk to: a private session bus, a watcher that records the item names
 * registered on it, and a client that calls an item as a tray host would. The bus has to be made
 * first, because the other two connect through sd_bus_open_user, which takes the address from the
 * environment at that moment. Registrations are handled on the watcher's own thread and put in a
 * list under a mutex, which the test polls. The client's calls block the test's thread and take
 * the item's bus name as destination.
 */
#pragma once
// The desktop side of the tray for tests: a private session bus
// (dbus-daemon started by the test, stopped by PID) and a minimal
// StatusNotifierWatcher of our own on it, served by a thread of the test.
// While a TrayBus lives, DBUS_SESSION_BUS_ADDRESS points at it.
#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch.hpp"

namespace varnwick::testing {

// The address is set for the whole process, so nested objects must end in reverse order for each
// saved value to be put back correctly.
class TrayBus {
public:
    TrayBus() {
        const std::string socket = folder_ / "bus";
        // The unnamed stream closes at the end of this statement, so the configuration is on disk
        // before the daemon starts.
        std::ofstream(folder_ / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
               "<busconfig><type>session</type><listen>unix:path="
            << socket
            << "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
        address_ = "unix:path=" + socket;
        // With --nofork the bus stays in the process whose PID Daemon holds, so stopping that PID
        // stops the bus.
        daemon_ = std::make_unique<test::Daemon>(
            std::vector<std::string>{"dbus-daemon", "--config-file=" + (folder_ / "bus.conf"), "--nofork"},
            folder_ / "bus.log");
        test::wait_for_unix_socket(socket);
        // Copied before setenv, which may invalidate the pointer getenv gave.
        if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) previous_ = old;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    }
    // The variable is put back before the members go, so it stops naming this bus while the daemon
    // still runs.
    ~TrayBus() {
        if (previous_) {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", previous_->c_str(), 1);
        } else {
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
    }
    const std::string& address() const { return address_; }

private:
    test::TempFolder folder_{"traybus"};
    std::string address_;
    // Empty means the variable was not set, which differs from set to an empty text: the first is
    // unset again, the second restored.
    std::optional<std::string> previous_;
    // Declared after folder_ so that it is destroyed first: the daemon stops before its socket and
    // log are removed.
    std::unique_ptr<test::Daemon> daemon_;
};

// Takes registrations as a tray host's watcher does and says that a host
// shows them.
class StatusNotifierWatcher {
public:
    // Each failed step returns early with ok_ false and no thread. The name is requested after the
    // object is in place, so a client that finds the name also finds the object.
    StatusNotifierWatcher() {
        if (sd_bus_open_user(&bus_) < 0) return;
        // `this` comes back as `data` in the handlers, so the object has to stay at its address.
        if (sd_bus_add_object_vtable(bus_, &slot_, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                     vtable, this) < 0)
            return;
        // Without flags the request fails when another connection owns the name, instead of
        // queueing for it.
        if (sd_bus_request_name(bus_, "org.kde.StatusNotifierWatcher", 0) < 0) return;
        ok_ = true;
        // From here until the join only this thread may use bus_, as an sd-bus connection is not
        // made for use by several threads at once.
        thread_ = std::thread([this] {
            while (!stop_) {
                // A positive result means something was handled and more may be queued, so waiting
                // starts only when nothing is left.
                if (sd_bus_process(bus_, nullptr) > 0) continue;
                // The wait is in microseconds: 50 ms at most pass before stop_ is looked at again.
                sd_bus_wait(bus_, 50000);
            }
        });
    }
    ~StatusNotifierWatcher() {
        // The thread must have ended before the slot and the connection it uses are released.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        sd_bus_slot_unref(slot_);
        if (bus_) sd_bus_flush_close_unref(bus_);
    }
    bool ok() const { return ok_; }
    // Gives a copy, so the caller can walk it while the thread adds more.
    std::vector<std::string> items() {
        std::lock_guard lk(lock_);
        return items_;
    }
    // Waits until `n` registrations arrived.
    bool wait_for_items(std::size_t n) {
        // 500 rounds of 10 ms give about five seconds. A name registered twice counts twice, and
        // more than `n` is enough.
        for (int i = 0; i < 500; ++i) {
            if (items().size() >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    static int on_register(sd_bus_message* m, void* data, sd_bus_error*) {
        auto* self = static_cast<StatusNotifierWatcher*>(data);
        const char* service = nullptr;
        // A negative result returned from a handler makes sd-bus answer the caller with an error.
        if (const int r = sd_bus_message_read(m, "s", &service); r < 0) return r;
        {
            std::lock_guard lk(self->lock_);
            // `service` points into the message, so the list keeps its own copy.
            self->items_.emplace_back(service);
        }
        // The name is listed before the reply goes out, so a caller that waited for the reply can
        // count on it.
        return sd_bus_reply_method_return(m, "");
    }
    // One getter serves the three properties of the table; the name that matches neither
    // comparison is the item list.
    static int property(sd_bus*, const char*, const char*, const char* name, sd_bus_message* reply, void* data,
                        sd_bus_error*) {
        auto* self = static_cast<StatusNotifierWatcher*>(data);
        const std::string p(name);
        if (p == "IsStatusNotifierHostRegistered") return sd_bus_message_append(reply, "b", 1);
        if (p == "ProtocolVersion") return sd_bus_message_append(reply, "i", 0);
        std::lock_guard lk(self->lock_);
        // The array is opened even with no items, which gives a valid empty list. `r` keeps the
        // first failure and stops further appends.
        int r = sd_bus_message_open_container(reply, 'a', "s");
        for (const auto& item : self->items_)
            if (r >= 0) r = sd_bus_message_append(reply, "s", item.c_str());
        if (r >= 0) r = sd_bus_message_close_container(reply);
        return r;
    }
    // The signatures here must match what on_register reads and what property appends.
    static constexpr sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", on_register, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_PROPERTY("RegisteredStatusNotifierItems", "as", property, 0, 0),
        SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", property, 0, 0),
        SD_BUS_PROPERTY("ProtocolVersion", "i", property, 0, 0),
        SD_BUS_VTABLE_END,
    };

    sd_bus* bus_ = nullptr;
    sd_bus_slot* slot_ = nullptr;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    // Guards items_, which the bus thread fills and the test's thread reads.
    std::mutex lock_;
    std::vector<std::string> items_;
};

// A tray host's calls to an item, made from a connection of their own.
class TrayHostCalls {
public:
    TrayHostCalls() { sd_bus_open_user(&bus_); }
    ~TrayHostCalls() {
        if (bus_) sd_bus_flush_close_unref(bus_);
    }
    // True when the item replied without an error. The call blocks, so the item must be served by
    // another thread or process.
    bool activate(const std::string& item) {
        return sd_bus_call_method(bus_, item.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                  "Activate", nullptr, nullptr, "ii", 10, 10) >= 0;
    }
    // The menu rows' labels in order ("-" for a separator) with their ids.
    std::vector<std::pair<int, std::string>> menu(const std::string& item) {
        std::vector<std::pair<int, std::string>> rows;
        sd_bus_message* reply = nullptr;
        // Asks for the layout from the root (0), to any depth (-1), with an empty list of property
        // names, which means all of them.
        if (sd_bus_call_method(bus_, item.c_str(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout", nullptr,
                               &reply, "iias", 0, -1, 0) < 0)
            return rows;
        std::uint32_t revision = 0;
        int root = -1;
        sd_bus_message_read(reply, "u", &revision);
        sd_bus_message_enter_container(reply, 'r', "ia{sv}av");
        sd_bus_message_read(reply, "i", &root);
        sd_bus_message_skip(reply, "a{sv}");
        sd_bus_message_enter_container(reply, 'a', "v");
        // Each child is a structure wrapped in a variant; zero at the end of the array or a
        // negative error ends the loop. Children (1, label "Open") and (2, type "separator") give
        // {1, "Open"} and {2, "-"}.
        while (sd_bus_message_enter_container(reply, 'v', "(ia{sv}av)") > 0) {
            sd_bus_message_enter_container(reply, 'r', "ia{sv}av");
            int id = 0;
            sd_bus_message_read(reply, "i", &id);
            std::string label = "?";
            sd_bus_message_enter_container(reply, 'a', "{sv}");
            while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
                const char* key = nullptr;
                sd_bus_message_read(reply, "s", &key);
                const std::string k = key;
                if (k == "label" || k == "type") {
                    const char* value = nullptr;
                    sd_bus_message_read(reply, "v", "s", &value);
                    label = k == "type" ? "-" : value;
                } else {
                    // Values not wanted must still be skipped, since a container can be left only
                    // once it is read to its end.
                    sd_bus_message_skip(reply, "v");
                }
                sd_bus_message_exit_container(reply);
            }
            sd_bus_message_exit_container(reply);
            // A row's own children are passed over, so submenu rows are not listed.
            sd_bus_message_skip(reply, "av");
            sd_bus_message_exit_container(reply);
            sd_bus_message_exit_container(reply);
            rows.emplace_back(id, label);
        }
        sd_bus_message_unref(reply);
        return rows;
    }
    // `id` is one that menu() gave; the variant holds an unused integer and the last 0 is the
    // timestamp.
    bool click(const std::string& item, int id) {
        return sd_bus_call_method(bus_, item.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event", nullptr,
                                  nullptr, "isvu", id, "clicked", "i", 0, 0u) >= 0;
    }
    std::string tooltip(const std::string& item) {
        sd_bus_message* reply = nullptr;
        if (sd_bus_get_property(bus_, item.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ToolTip",
                                nullptr, &reply, "(sa(iiay)ss)") < 0)
            return {};
        const char *icon = nullptr, *title = nullptr, *text = nullptr;
        sd_bus_message_enter_container(reply, 'r', "sa(iiay)ss");
        sd_bus_message_read(reply, "s", &icon);
        // Fields are read in signature order, so the pictures are skipped to reach the title.
        sd_bus_message_skip(reply, "a(iiay)");
        sd_bus_message_read(reply, "ss", &title, &text);
        std::string out = title ? title : "";
        sd_bus_message_unref(reply);
        return out;
    }
    // Width, height and byte count of the first picture of IconPixmap.
    std::tuple<int, int, std::size_t> pixmap(const std::string& item) {
        sd_bus_message* reply = nullptr;
        if (sd_bus_get_property(bus_, item.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                "IconPixmap", nullptr, &reply, "a(iiay)") < 0)
            return {0, 0, 0};
        int w = 0, h = 0;
        const void* bytes = nullptr;
        std::size_t size = 0;
        sd_bus_message_enter_container(reply, 'a', "(iiay)");
        // With no picture nothing is entered and the zeros stay. A 22 by 22 picture of four bytes
        // a pixel gives {22, 22, 1936}.
        if (sd_bus_message_enter_container(reply, 'r', "iiay") > 0) {
            sd_bus_message_read(reply, "ii", &w, &h);
            sd_bus_message_read_array(reply, 'y', &bytes, &size);
        }
        sd_bus_message_unref(reply);
        return {w, h, size};
    }

private:
    sd_bus* bus_ = nullptr;
};

}  // namespace varnwick::testing
