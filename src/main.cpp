// Start-up: firewall modes, help and version, crash hook, start folder,
// language and settings, the single instance, then the main window.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/app.hpp"
#include "app/language.hpp"
#include "app/main_window.hpp"
#include "core/worker.hpp"
#include "domain/place.hpp"
#include "infra/settings_file.hpp"
#include "infra/ultimate/live_firewall_rules.hpp"
#include "infra/worker_hooks.hpp"
#include "platform/app_dirs.hpp"
#include "platform/crash_log.hpp"
#include "platform/single_instance.hpp"
#include "platform/text_locale.hpp"

using namespace varnwick;

namespace {

// "crash.log" in the settings folder; no log when there is none.
std::string crash_log_file() {
    auto folder = platform::settings_folder();
    return folder ? platform::join_path(*folder, "crash.log") : std::string();
}

std::optional<std::string> start_folder(int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    // An SMB server's share list is taken as it is, without asking the network.
    if (place_classes(argv[1]).kind == LocationKind::SmbServer) return std::string(argv[1]);
    std::error_code ec;
    if (std::filesystem::is_directory(argv[1], ec)) return std::string(argv[1]);
    return std::nullopt;
}

std::string usage_text() {
    return std::string(
        tr("Usage: varnwick [FOLDER]\n"
           "\n"
           "A dual-pane file manager. Opens FOLDER, or the tabs of the last session.\n"
           "When Varnwick already runs, FOLDER opens in a tab of that window.\n"
           "\n"
           "  --help     show this text and exit\n"
           "  --version  show the version and exit\n"));
}

}  // namespace

int main(int argc, char** argv) {
    {
        const std::vector<std::string_view> args(argv + std::min(argc, 1), argv + argc);
        std::error_code ignored;
        const std::string program = std::filesystem::read_symlink("/proc/self/exe", ignored).string();
        const FirewallModeOutcome firewall = ultimate_firewall_helper_main(args, program);
        if (firewall.handled) {
            std::fputs(word(platform::environment_language(), firewall.output).c_str(), stdout);
            return static_cast<int>(firewall.exit_code);
        }
    }
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        set_language(platform::environment_language());
        std::fputs(usage_text().c_str(), stdout);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Varnwick %s\n", VARNWICK_VERSION);
        return 0;
    }
    platform::use_utf8_text_locale();
    install_crash_log(crash_log_file());
    install_worker_hooks();
    std::optional<std::string> folder = start_folder(argc, argv);

    set_language(platform::environment_language());
    Settings settings = load_settings();
    set_language(settings.language);
    const bool multi_instance = settings.multi_instance;
    // The lock is taken at every start and held for the life of the process.
    std::optional<std::string> listen_folder;
    std::optional<InstanceLock> lock;
    if (auto dir = instance_folder(); dir.ok()) {
        if (auto l = InstanceLock::acquire(*dir); l.ok()) {
            if (!l->already_running()) {
                listen_folder = *dir;
            } else if (!multi_instance && hand_over_path(*dir, folder.value_or(std::string()))) {
                return 0;
            }
            lock.emplace(std::move(l.value()));
        }
    }

    MainWindowOptions options;
    options.title = std::string(tr("Varnwick — file manager"));
    Status st = run_main_window(options, [&](WindowControl& window) {
        AppInit init;
        init.start_folder = folder;
        init.repaint = window.notifier();
        init.instance_folder = listen_folder;
        init.desktop_tray = true;
        return make_app_client(app_new(std::move(init)));
    });
    // Work nobody else waits for (listings, previews, checks) ends here, or
    // is left behind once the bound has passed.
    wait_for_background_workers(kExitWaitForWorkers);
    if (!st.ok()) {
        std::fprintf(stderr, "Error: %s\n", word(st.error().message).c_str());
        return 1;
    }
    return 0;
}
