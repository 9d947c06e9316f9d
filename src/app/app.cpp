#include "app/app.hpp"

#include <SDL.h>

#include "domain/language.hpp"

namespace varnwick {

std::string window_title_for(const std::string& location_text) {
    const std::string shown =
        location_text.empty() ? std::string(tr("This PC", "Этот компьютер")) : location_text;
    return "Varnwick — " + shown;
}

std::unique_ptr<App> app_new(AppInit init) {
    auto app = std::make_unique<App>();
    app->repaint = init.repaint;
    if (init.inbox) app->inbox = init.inbox;
    app->instance_folder = std::move(init.instance_folder);
    if (init.drive_sources.drive_roots) app->drive_roots = init.drive_sources.drive_roots();
    app->active_location = app->drive_roots.empty() ? std::string() : app->drive_roots.front();
    if (init.start_folder) app->active_location = *init.start_folder;
    app->drive_watcher =
        start_drive_watcher(std::chrono::milliseconds(700), app->repaint, std::move(init.drive_sources));
    return app;
}

void app_on_exit(App& app) {
    app.hand_over.reset();
}

namespace {

class AppClient final : public FrameClient {
public:
    explicit AppClient(std::unique_ptr<App> app) : app_(std::move(app)) {}
    void raw_input(std::vector<SDL_Event>&, WindowControl&) override {}
    void update(WindowControl& window, const FrameInfo& frame) override { app_update(*app_, window, frame); }
    void on_exit() override { app_on_exit(*app_); }

private:
    std::unique_ptr<App> app_;
};

}  // namespace

std::unique_ptr<FrameClient> make_app_client(std::unique_ptr<App> app) {
    return std::make_unique<AppClient>(std::move(app));
}

}  // namespace varnwick
