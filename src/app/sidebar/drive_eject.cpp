/*
 * Ejects a drive without blocking the interface. eject_drive_command moves tabs away and starts a
 * worker, whose failure text goes into the DriveEjectResults shared through app.drive_ejects;
 * take_drive_eject_results later turns it into a toast. The mutex guards the failures list between
 * the two sides.
 */
#include "app/sidebar/drive_eject.hpp"

#include "app/app.hpp"
#include "app/language_format.hpp"
#include "core/worker.hpp"
#include "domain/path_text.hpp"
#include "domain/remote.hpp"
#include "platform/drive_eject.hpp"

namespace varnwick {

void eject_drive_command(App& app, const std::string& root) {
    for (auto& pane : app.panes)
        for (auto& tab : pane.tabs)
            if (!tab.location.empty() && path_starts_with(tab.location, root))
                (void)panel_navigate(tab, Location{}, true);
    if (!app.drive_ejects) app.drive_ejects = std::make_shared<DriveEjectResults>();
    auto results = app.drive_ejects;
    auto eject = results->eject ? results->eject : [](const std::string& r) { return platform::eject_drive(r); };
    const std::string name = location_name(root);
    const RepaintNotifier repaint = app.repaint;
    // Everything is captured by value and nothing refers to App, so the worker may outlive the
    // command; the shared pointer keeps the results alive.
    auto body = [results, eject, root, name, repaint] {
        Status st = run_guarded([&] { return eject(root); });
        if (st) return;
        {
            std::lock_guard lock(results->mutex);
            results->failures.push_back(trf("Could not eject {}: {}", name, word(st.error().message)));
        }
        // Requested after the text is stored and the lock released, so the frame it causes can
        // pick the failure up.
        repaint.request();
    };
    auto started = spawn_worker("drive-eject", 256u << 10, body);
    if (!started) {
        show_toast(app.toast, trf("Could not eject {}: {}", name, word(started.error().message)), true);
        return;
    }
    finish_in_background(std::move(*started));
}

void take_drive_eject_results(App& app) {
    if (!app.drive_ejects) return;
    std::vector<std::string> failures;
    {
        std::lock_guard lock(app.drive_ejects->mutex);
        // Swapping empties the shared list under a short lock, so each failure is shown once.
        failures.swap(app.drive_ejects->failures);
    }
    for (auto& f : failures) show_toast(app.toast, std::move(f), true);
}

}  // namespace varnwick
