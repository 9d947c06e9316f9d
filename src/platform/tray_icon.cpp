/*
 * Shows a tray icon with a small menu by serving the StatusNotifierItem and dbusmenu interfaces on
 * the user's session bus. Starting it connects, exports both objects, takes a bus name and asks
 * the watcher to list the icon; from then on one thread of the tray drives the connection, and the
 * sd-bus handlers run on it. Other threads reach that thread only through atomic flags and the
 * locked texts. Clicks travel the other way: a handler turns them into a TrayEvent and calls the
 * owner's function on the tray thread.
 */
#include "platform/tray_icon.hpp"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/thread_name.hpp"

namespace varnwick::platform {
namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
// Serves both as the watcher's bus name and as its interface name, and the match rule in open()
// watches the same name for a change of owner.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// Menu item ids: the root, the two rows and the line between them.
constexpr int kRootId = 0;
// The host sends these ids back in menu events, so each must be unique and differ from the root's
// 0. They do not set the order on screen; rows() does.
constexpr int kOpenId = 1;
constexpr int kExitId = 2;
constexpr int kSeparatorId = 3;

// Tells apart several trays of one process. In process 4711 the first two get names ending in
// "-4711-1" and "-4711-2"; it is atomic so that trays may be started from different threads.
std::atomic<int> next_item_number{1};

class SniTray final : public TrayIcon {
public:
    SniTray(TrayIconLook look, std::function<void(TrayEvent)> on_event)
        : look_(std::move(look)), on_event_(std::move(on_event)) {}
    // Also cleans up after an open() that failed halfway: the thread is then not joinable, slots_
    // holds only what was added, and bus_ may be null. The join must come first, because the
    // thread uses the bus until it ends. For the same reason the tray must not be destroyed from
    // inside on_event_, where the thread would have to join itself.
    ~SniTray() override {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (sd_bus_slot* slot : slots_) sd_bus_slot_unref(slot);
        if (bus_) sd_bus_flush_close_unref(bus_);
    }

    // Returns 0 or a negative errno value. Both objects and the match are in place before the name
    // is requested and the watcher is called, so a host that asks at once finds everything there,
    // and a watcher that appears meanwhile is noticed.
    int open() {
        int r = sd_bus_open_user(&bus_);
        if (r < 0) return r;
        name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(next_item_number++);
        sd_bus_slot* slot = nullptr;
        if ((r = sd_bus_add_object_vtable(bus_, &slot, kItemPath, kItemInterface, item_vtable, this)) < 0) return r;
        slots_.push_back(slot);
        if ((r = sd_bus_add_object_vtable(bus_, &slot, kMenuPath, kMenuInterface, menu_vtable, this)) < 0) return r;
        slots_.push_back(slot);
        const std::string match =
            "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
            "member='NameOwnerChanged',arg0='" +
            std::string(kWatcherName) + "'";
        if ((r = sd_bus_add_match(bus_, &slot, match.c_str(), on_watcher_owner, this)) < 0) return r;
        slots_.push_back(slot);
        // Without flags the request does not queue: a name that is already taken is an error here,
        // not a wait.
        if ((r = sd_bus_request_name(bus_, name_.c_str(), 0)) < 0) return r;
        register_with_watcher();
        // Started last, since an sd-bus connection must not be used by two threads at once; up to
        // here the calling thread was its only user. The answer to the registration sent above is
        // handled once this thread runs.
        thread_ = std::thread([this] { serve(); });
        return 0;
    }

    // Can turn true only some time after start, when the watcher has answered, and can change
    // whenever the watcher comes or goes.
    bool shown() const override { return registered_ && host_; }
    // Needs no lock: name_ is written in open() before the thread starts and not changed
    // afterwards.
    std::string bus_name() const override { return name_; }

    // May be called from any thread. It sends nothing itself, because the bus belongs to the tray
    // thread; it stores the texts and leaves a flag for serve().
    void set_texts(std::string tooltip, std::string open_label, std::string exit_label) override {
        {
            std::lock_guard lk(look_lock_);
            look_.tooltip = std::move(tooltip);
            look_.open_label = std::move(open_label);
            look_.exit_label = std::move(exit_label);
        }
        // Set after the texts are stored, so the thread that sees the flag also reads the new
        // texts. Several calls before serve() looks lead to a single round of signals.
        texts_changed_ = true;
    }

private:
    // The tray thread's loop: handle what has arrived, announce changed texts, then wait for at
    // most 100 ms. That wait bounds how long an idle tray takes to notice stop_ or new texts.
    void serve() {
        name_this_thread("tray-icon");
        while (!stop_) {
            const int r = sd_bus_process(bus_, nullptr);
            if (r < 0) {
                // The bus went away: the icon cannot be shown any more.
                registered_ = false;
                return;
            }
            // A positive result means that something was processed and more may be queued, so the
            // loop goes on without waiting until the queue is empty.
            if (r > 0) continue;
            // The exchange clears the flag before the signals go out, so a set_texts() that comes
            // in between raises it again and is announced in the next round.
            if (texts_changed_.exchange(false)) {
                // Raised before the signal, so that LayoutUpdated and a later GetLayout name the
                // same revision: the first change makes it 2, and both report 2.
                ++layout_revision_;
                sd_bus_emit_signal(bus_, kItemPath, kItemInterface, "NewToolTip", "");
                sd_bus_emit_signal(bus_, kMenuPath, kMenuInterface, "LayoutUpdated", "ui", layout_revision_.load(),
                                   kRootId);
            }
            // Wakes a few times a second to notice the owner asking to stop.
            sd_bus_wait(bus_, 100000);
        }
    }

    // Runs once from open() and again whenever the watcher gets a new owner. The call is
    // asynchronous, so registered_ stays false until on_registered sees a good answer; a failure
    // to build the message leaves it false too.
    void register_with_watcher() {
        registered_ = false;
        sd_bus_message* call = nullptr;
        if (sd_bus_message_new_method_call(bus_, &call, kWatcherName, kWatcherPath, kWatcherName,
                                           "RegisterStatusNotifierItem") < 0)
            return;
        // No watcher is started on our behalf: without a tray there is no icon.
        sd_bus_message_set_auto_start(call, 0);
        sd_bus_message_append(call, "s", name_.c_str());
        sd_bus_call_async(bus_, nullptr, call, on_registered, this, 0);
        // Drops only our own reference; the bus keeps the message for as long as it needs it.
        sd_bus_message_unref(call);
    }

    // An error answer, such as when no watcher runs, is not final: registered_ stays false, and
    // on_watcher_owner tries again once a watcher appears.
    static int on_registered(sd_bus_message* reply, void* data, sd_bus_error*) {
        auto* self = static_cast<SniTray*>(data);
        if (sd_bus_message_is_method_error(reply, nullptr)) return 0;
        self->registered_ = true;
        // A watcher without a host shows nothing; a watcher that cannot say counts as showing.
        self->host_ = true;
        sd_bus_call_method_async(self->bus_, nullptr, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties",
                                 "Get", on_host_answer, self, "ss", kWatcherName, "IsStatusNotifierHostRegistered");
        return 0;
    }

    static int on_host_answer(sd_bus_message* reply, void* data, sd_bus_error*) {
        auto* self = static_cast<SniTray*>(data);
        int host = 1;
        // On an error answer or an unreadable value, host keeps its initial 1. It is an int
        // because sd-bus reads a D-Bus boolean into an int, not into a bool.
        if (!sd_bus_message_is_method_error(reply, nullptr)) sd_bus_message_read(reply, "v", "b", &host);
        self->host_ = host != 0;
        return 0;
    }

    // The signal carries the name, its old owner and its new one. A new owner such as ":1.42" is a
    // watcher that does not know us yet, so the icon registers again; an empty new owner means the
    // watcher has left, and the icon counts as not shown.
    static int on_watcher_owner(sd_bus_message* m, void* data, sd_bus_error*) {
        auto* self = static_cast<SniTray*>(data);
        const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
        if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0) return 0;
        if (new_owner && *new_owner) {
            self->register_with_watcher();
        } else {
            self->registered_ = false;
            self->host_ = false;
        }
        return 0;
    }

    // Runs the owner's function on the tray thread, so while it works no bus message is answered.
    // An empty function is allowed and drops the event.
    void emit(TrayEvent e) {
        if (on_event_) on_event_(e);
    }

    // --- org.kde.StatusNotifierItem ---

    static int item_property(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                             void* data, sd_bus_error*) {
        // The vtable entries give offset 0, so data is the tray itself as passed to
        // sd_bus_add_object_vtable. The type appended for each property must match its signature
        // in item_vtable.
        auto* self = static_cast<SniTray*>(data);
        const std::string_view p(property);
        if (p == "Category") return sd_bus_message_append(reply, "s", "ApplicationStatus");
        if (p == "Id") return sd_bus_message_append(reply, "s", "varnwick");
        if (p == "Title") return sd_bus_message_append(reply, "s", "Varnwick");
        if (p == "Status") return sd_bus_message_append(reply, "s", "Active");
        if (p == "WindowId") return sd_bus_message_append(reply, "i", 0);
        if (p == "IconName") return sd_bus_message_append(reply, "s", "");
        if (p == "ItemIsMenu") return sd_bus_message_append(reply, "b", 0);
        if (p == "Menu") return sd_bus_message_append(reply, "o", kMenuPath);
        if (p == "IconPixmap") return self->append_pixmaps(reply);
        if (p == "ToolTip") {
            std::string tip;
            {
                // Copied under the lock and used after it, so set_texts() never waits for the
                // building of a message.
                std::lock_guard lk(self->look_lock_);
                tip = self->look_.tooltip;
            }
            // The structure holds an icon name, a list of pictures, a title and a description. The
            // picture list is opened and closed at once to send it empty, and our text goes out as
            // the title.
            int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
            if (r >= 0) r = sd_bus_message_append(reply, "s", "");
            if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "(iiay)");
            if (r >= 0) r = sd_bus_message_close_container(reply);
            if (r >= 0) r = sd_bus_message_append(reply, "ss", tip.c_str(), "");
            if (r >= 0) r = sd_bus_message_close_container(reply);
            return r;
        }
        return -ENOENT;
    }

    // One picture, ARGB32 in network byte order as the protocol wants it.
    int append_pixmaps(sd_bus_message* reply) {
        // Reads look_ without the lock, because set_texts() changes only the texts and the picture
        // stays as it was at construction.
        std::vector<std::uint8_t> argb(look_.rgba.size());
        // Moves alpha from the last byte to the first: R, G, B, A of 10, 20, 30, 255 become 255,
        // 10, 20, 30. The bound i + 3 keeps an incomplete last pixel from being read past the end;
        // its bytes stay 0.
        for (std::size_t i = 0; i + 3 < look_.rgba.size(); i += 4) {
            argb[i] = look_.rgba[i + 3];
            argb[i + 1] = look_.rgba[i];
            argb[i + 2] = look_.rgba[i + 1];
            argb[i + 3] = look_.rgba[i + 2];
        }
        int r = sd_bus_message_open_container(reply, 'a', "(iiay)");
        // Without a positive size the answer is an empty list of pictures, which is still a valid
        // value of the property.
        if (r >= 0 && look_.size > 0) {
            r = sd_bus_message_open_container(reply, 'r', "iiay");
            if (r >= 0) r = sd_bus_message_append(reply, "ii", look_.size, look_.size);
            if (r >= 0) r = sd_bus_message_append_array(reply, 'y', argb.data(), argb.size());
            if (r >= 0) r = sd_bus_message_close_container(reply);
        }
        if (r >= 0) r = sd_bus_message_close_container(reply);
        return r;
    }

    // Serves both Activate and SecondaryActivate. The pointer position they carry is not read, and
    // the reply goes out only after the owner's function has returned.
    static int on_activate(sd_bus_message* m, void* data, sd_bus_error*) {
        static_cast<SniTray*>(data)->emit(TrayEvent::Activate);
        return sd_bus_reply_method_return(m, "");
    }
    // Answers ContextMenu and Scroll with an empty reply, so the caller gets a success instead of
    // an unknown method error.
    static int on_ignored(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

    // --- com.canonical.dbusmenu ---

    struct Row {
        int id;
        std::string label;  // empty: the separator
    };
    // The rows in the order they are shown, with ids 1, 3, 2. It returns copies made under the
    // lock, so a reply is built from labels that belong together even if set_texts() runs
    // meanwhile.
    std::vector<Row> rows() {
        std::lock_guard lk(look_lock_);
        return {{kOpenId, look_.open_label}, {kSeparatorId, ""}, {kExitId, look_.exit_label}};
    }

    // An empty label is what marks the separator, so an Open or Exit label that is empty would be
    // sent as a line too. Each step runs only if the one before succeeded, so the first error is
    // what the caller gets.
    static int append_row_properties(sd_bus_message* m, const Row& row) {
        int r = sd_bus_message_open_container(m, 'a', "{sv}");
        if (row.label.empty()) {
            if (r >= 0) r = sd_bus_message_append(m, "{sv}", "type", "s", "separator");
        } else {
            if (r >= 0) r = sd_bus_message_append(m, "{sv}", "label", "s", row.label.c_str());
            if (r >= 0) r = sd_bus_message_append(m, "{sv}", "enabled", "b", 1);
            if (r >= 0) r = sd_bus_message_append(m, "{sv}", "visible", "b", 1);
        }
        if (r >= 0) r = sd_bus_message_close_container(m);
        return r;
    }

    // For the root it answers with the root and the rows as its children; for another id, with
    // that row alone and no children. A negative return makes sd-bus send the caller an error
    // reply.
    static int on_get_layout(sd_bus_message* m, void* data, sd_bus_error*) {
        auto* self = static_cast<SniTray*>(data);
        int parent = 0, depth = 0;
        int r = sd_bus_message_read(m, "ii", &parent, &depth);
        if (r < 0) return r;
        sd_bus_message* reply = nullptr;
        if ((r = sd_bus_message_new_method_return(m, &reply)) < 0) return r;
        const std::vector<Row> rows = self->rows();
        r = sd_bus_message_append(reply, "u", self->layout_revision_.load());
        if (r >= 0) r = sd_bus_message_open_container(reply, 'r', "ia{sv}av");
        if (parent == kRootId) {
            if (r >= 0) r = sd_bus_message_append(reply, "i", kRootId);
            // The 1 is the number of dictionary entries that follow. The "children-display" entry
            // tells the host that the root has a submenu to show.
            if (r >= 0) r = sd_bus_message_append(reply, "a{sv}", 1, "children-display", "s", "submenu");
            if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "v");
            for (const Row& row : rows) {
                // Children travel as an array of variants, so each row needs a variant around its
                // structure, and both are closed in reverse order. The empty "av" inside says that
                // the row has no children of its own.
                if (r >= 0) r = sd_bus_message_open_container(reply, 'v', "(ia{sv}av)");
                if (r >= 0) r = sd_bus_message_open_container(reply, 'r', "ia{sv}av");
                if (r >= 0) r = sd_bus_message_append(reply, "i", row.id);
                if (r >= 0) r = append_row_properties(reply, row);
                if (r >= 0) r = sd_bus_message_append(reply, "av", 0);
                if (r >= 0) r = sd_bus_message_close_container(reply);
                if (r >= 0) r = sd_bus_message_close_container(reply);
            }
            if (r >= 0) r = sd_bus_message_close_container(reply);
        } else {
            // An id that matches no row keeps the empty label: a request for 9 is answered as a
            // separator with id 9.
            Row row{parent, ""};
            for (const Row& each : rows)
                if (each.id == parent) row = each;
            if (r >= 0) r = sd_bus_message_append(reply, "i", parent);
            if (r >= 0) r = append_row_properties(reply, row);
            if (r >= 0) r = sd_bus_message_append(reply, "av", 0);
        }
        if (r >= 0) r = sd_bus_message_close_container(reply);
        // With a null bus, sd-bus sends the reply over the connection the message was made for.
        if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
        // Reached on success and on failure alike, since an error above only skips the remaining
        // steps; the reply would leak if one of them returned early.
        sd_bus_message_unref(reply);
        return r;
    }

    static int on_get_group_properties(sd_bus_message* m, void* data, sd_bus_error*) {
        auto* self = static_cast<SniTray*>(data);
        std::vector<int> ids;
        int r = sd_bus_message_enter_container(m, 'a', "i");
        if (r < 0) return r;
        // The read gives 0 at the end of the array, which ends the loop, and so does an error.
        for (int id = 0; (r = sd_bus_message_read(m, "i", &id)) > 0;) ids.push_back(id);
        sd_bus_message_exit_container(m);
        sd_bus_message* reply = nullptr;
        if ((r = sd_bus_message_new_method_return(m, &reply)) < 0) return r;
        r = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
        for (const Row& row : self->rows()) {
            // An empty list of ids asks for all rows. Ids that match no row are left out: 2 and 9
            // give only the Exit row.
            if (!ids.empty() && std::find(ids.begin(), ids.end(), row.id) == ids.end()) continue;
            if (r >= 0) r = sd_bus_message_open_container(reply, 'r', "ia{sv}");
            if (r >= 0) r = sd_bus_message_append(reply, "i", row.id);
            if (r >= 0) r = append_row_properties(reply, row);
            if (r >= 0) r = sd_bus_message_close_container(reply);
        }
        if (r >= 0) r = sd_bus_message_close_container(reply);
        if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r;
    }

    static int on_get_property(sd_bus_message* m, void* data, sd_bus_error* error) {
        auto* self = static_cast<SniTray*>(data);
        int id = 0;
        const char* name = nullptr;
        if (const int r = sd_bus_message_read(m, "is", &id, &name); r < 0) return r;
        // Only the label of a row that has one is answered here; other names, the separator and
        // unknown ids fall through to the error.
        for (const Row& row : self->rows())
            if (row.id == id && std::string_view(name) == "label" && !row.label.empty())
                return sd_bus_reply_method_return(m, "v", "s", row.label.c_str());
        return sd_bus_error_set(error, "com.canonical.dbusmenu.Error", "no such property");
    }

    // Shared by Event and EventGroup. Hosts also report things like hovering or opening the menu;
    // those kinds, and clicks on other ids, do nothing.
    void menu_event(int id, std::string_view kind) {
        if (kind != "clicked") return;
        if (id == kOpenId) emit(TrayEvent::Open);
        if (id == kExitId) emit(TrayEvent::Exit);
    }

    // Reads only the id and the kind; the event's data and timestamp stay unread, since no row
    // uses them.
    static int on_event(sd_bus_message* m, void* data, sd_bus_error*) {
        int id = 0;
        const char* kind = nullptr;
        if (const int r = sd_bus_message_read(m, "is", &id, &kind); r < 0) return r;
        static_cast<SniTray*>(data)->menu_event(id, kind ? kind : "");
        return sd_bus_reply_method_return(m, "");
    }

    static int on_event_group(sd_bus_message* m, void* data, sd_bus_error*) {
        int r = sd_bus_message_enter_container(m, 'a', "(isvu)");
        if (r < 0) return r;
        while ((r = sd_bus_message_enter_container(m, 'r', "isvu")) > 0) {
            int id = 0;
            const char* kind = nullptr;
            if ((r = sd_bus_message_read(m, "is", &id, &kind)) < 0) return r;
            // The rest of the structure must be skipped, because sd-bus refuses to leave a
            // container with unread content, and the next event could then not be entered.
            if ((r = sd_bus_message_skip(m, "vu")) < 0) return r;
            sd_bus_message_exit_container(m);
            static_cast<SniTray*>(data)->menu_event(id, kind ? kind : "");
        }
        sd_bus_message_exit_container(m);
        // The reply lists the ids that were not found; it is sent empty, so unknown ids pass
        // without notice.
        return sd_bus_reply_method_return(m, "ai", 0);
    }

    // False tells the host that it need not fetch the layout again before showing the menu;
    // changes are announced by LayoutUpdated instead.
    static int on_about_to_show(sd_bus_message* m, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(m, "b", 0);
    }
    // Two empty arrays: no menu needs an update, and no id was unknown.
    static int on_about_to_show_group(sd_bus_message* m, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(m, "aiai", 0, 0);
    }

    static int menu_property(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
                             sd_bus_error*) {
        const std::string_view p(property);
        if (p == "Version") return sd_bus_message_append(reply, "u", 3u);
        if (p == "TextDirection") return sd_bus_message_append(reply, "s", "ltr");
        if (p == "Status") return sd_bus_message_append(reply, "s", "normal");
        if (p == "IconThemePath") return sd_bus_message_append(reply, "as", 0);
        return -ENOENT;
    }

    // sd-bus keeps a pointer to these tables instead of copying them, so they must live as long as
    // the slots do; being static, they outlive every tray.
    static const sd_bus_vtable item_vtable[];
    static const sd_bus_vtable menu_vtable[];

    TrayIconLook look_;
    // Guards the three texts in look_, which the owner's threads write and the tray thread reads.
    std::mutex look_lock_;
    std::function<void(TrayEvent)> on_event_;
    sd_bus* bus_ = nullptr;
    std::vector<sd_bus_slot*> slots_;
    std::string name_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> registered_{false};
    std::atomic<bool> host_{false};
    std::atomic<bool> texts_changed_{false};
    std::atomic<std::uint32_t> layout_revision_{1};
};

// Properties marked CONST may be cached by clients for good. ToolTip has no such mark because
// set_texts() changes it, and NewToolTip tells hosts to read it again.
const sd_bus_vtable SniTray::item_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("WindowId", "i", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconName", "s", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", item_property, 0, 0),
    SD_BUS_PROPERTY("ItemIsMenu", "b", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Menu", "o", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("Activate", "ii", "", on_activate, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", on_activate, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ContextMenu", "ii", "", on_ignored, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Scroll", "is", "", on_ignored, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_VTABLE_END,
};

// The signatures must agree with what the handlers read and append; a reply of another type than
// declared here would mislead the host.
const sd_bus_vtable SniTray::menu_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "u", menu_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("TextDirection", "s", menu_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", menu_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "as", menu_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", on_get_layout, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", on_get_group_properties, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetProperty", "is", "v", on_get_property, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Event", "isvu", "", on_event, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", on_event_group, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShow", "i", "b", on_about_to_show, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", on_about_to_show_group, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
    SD_BUS_VTABLE_END,
};

}  // namespace

// The tray is made on the heap before open(), because sd-bus and the thread keep its address. If
// open() fails, the pointer destroys the half-opened tray. Success means only that the session bus
// accepted us; whether an icon is visible is told by shown().
Result<std::unique_ptr<TrayIcon>> TrayIcon::start(TrayIconLook look, std::function<void(TrayEvent)> on_event) {
    auto tray = std::make_unique<SniTray>(std::move(look), std::move(on_event));
    if (const int r = tray->open(); r < 0)
        return Error(ErrorKind::Other, std::string("session bus: ") + std::strerror(-r));
    return std::unique_ptr<TrayIcon>(std::move(tray));
}

}  // namespace varnwick::platform
