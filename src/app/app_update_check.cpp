/*
 * Keeps the running check in app.update_check, where null means idle. Starting fills it, and a
 * later call that finds an outcome empties it, which allows the next check.
 */
#include "app/app_update_check.hpp"

#include <string>

#include "app/app.hpp"
#include "app/language.hpp"
#include "infra/update/release_check.hpp"
#include "infra/update/release_check_run.hpp"

namespace varnwick {

void start_update_check(App& app) {
    if (app.update_check) return;
    // The callback holds its own copy of the notifier and no reference to the App.
    app.update_check = std::make_unique<ReleaseCheckRun>(app.settings.update_url, std::string(kProductVersion),
                                                         [repaint = app.repaint] { repaint.request(); });
    show_toast(app.toast, std::string(tr("Checking for updates…")), false);
}

void take_update_check(App& app) {
    if (!app.update_check) return;
    const auto outcome = app.update_check->take();
    if (!outcome) return;
    // The outcome is already held locally, so the run can go before it is read.
    app.update_check.reset();
    if (std::holds_alternative<ReleaseCancelled>(*outcome)) return;
    const bool failed = std::holds_alternative<ReleaseFailed>(*outcome);
    std::string text = word(release_outcome_text(*outcome, kProductVersion));
    if (const auto* newer = std::get_if<ReleaseNewer>(&*outcome); newer && app.open_link) {
        // If the page cannot be opened, that error is shown in place of the news of the release.
        if (auto opened = app.open_link(newer->page_url); !opened) {
            show_toast(app.toast, word(opened.error().message), true);
            return;
        }
    }
    show_toast(app.toast, std::move(text), failed);
}

bool update_check_idle(const App& app) { return app.update_check == nullptr; }

}  // namespace varnwick
