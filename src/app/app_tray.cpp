#include "app/app_tray.hpp"

#include <memory>
#include <string>

#include "app/app.hpp"
#include "app/app_logo.hpp"
#include "app/language.hpp"
#include "platform/tray_icon.hpp"

namespace varnwick {
namespace {

// Hosts scale the picture to their panel; the largest small-icon size keeps it sharp.
constexpr int kTrayIconPixels = 64;

struct TrayTexts {
    std::string tooltip, open, exit;
};
TrayTexts tray_texts() {
    return {std::string(tr("Varnwick — file manager")), std::string(tr("Open Varnwick")), std::string(tr("Exit"))};
}

void start_tray(App& app) {
    TrayTexts texts = tray_texts();
    platform::TrayIconLook look;
    look.tooltip = std::move(texts.tooltip);
    look.open_label = std::move(texts.open);
    look.exit_label = std::move(texts.exit);
    LogoPixels logo = logo_icon_rgba(kTrayIconPixels);
    look.size = logo.width;
    look.rgba = std::move(logo.rgba);
    std::weak_ptr<TrayInbox> inbox = app.inbox;
    RepaintNotifier repaint = app.repaint;
    auto tray = platform::TrayIcon::start(std::move(look), [inbox, repaint](platform::TrayEvent e) {
        auto in = inbox.lock();
        if (!in) return;
        if (e == platform::TrayEvent::Exit) {
            in->request_exit();
        } else {
            in->request_show();
        }
        repaint.request();
    });
    if (!tray.ok()) {
        // No session bus: no tray for this run, and no retry every frame.
        app.tray_unavailable = true;
        return;
    }
    app.tray = std::move(tray.value());
    app.tray_language = current_language();
}

}  // namespace

void tray_frame(App& app) {
    // A run without the desktop's tray (headless use) leaves the flag to its owner.
    if (!app.desktop_tray) return;
    const bool wanted = app.settings.tray_icon || app.settings.close_to_tray;
    if (!wanted) {
        app.tray.reset();
        app.tray_icon_present = false;
        return;
    }
    if (!app.tray && !app.tray_unavailable) start_tray(app);
    if (!app.tray) {
        app.tray_icon_present = false;
        return;
    }
    if (app.tray_language != current_language()) {
        app.tray_language = current_language();
        TrayTexts texts = tray_texts();
        app.tray->set_texts(std::move(texts.tooltip), std::move(texts.open), std::move(texts.exit));
    }
    app.tray_icon_present = app.tray->shown();
}

}  // namespace varnwick
