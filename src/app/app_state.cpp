// The application object's parts are made and dropped here, where the types
// they hold by pointer are complete.
#include "app/app_desktop_state.hpp"
#include "app/app_devices_state.hpp"
#include "app/app_panes_state.hpp"
#include "app/icons/file_icon_cache.hpp"
#include "app/live/live_window.hpp"
#include "app/quickview/quick_view.hpp"
#include "app/sidebar/drive_eject.hpp"
#include "app/sidebar/drive_info_cache.hpp"
#include "app/thumbnails/thumbnail_cache.hpp"
#include "app/ultimate/ultimate_exit.hpp"
#include "app/ultimate/ultimate_readers.hpp"
#include "infra/ultimate/disk_sets.hpp"
#include "infra/ultimate/ultimate_control.hpp"
#include "infra/ultimate/ultimate_control_task.hpp"
#include "platform/single_instance.hpp"
#include "platform/tray_icon.hpp"

namespace varnwick {

AppPanes::AppPanes() = default;
AppPanes::~AppPanes() = default;

AppDevices::AppDevices() = default;
AppDevices::~AppDevices() = default;

AppDesktop::AppDesktop() : drive_info(std::make_shared<DriveInfoCache>()) {}
AppDesktop::~AppDesktop() = default;

}  // namespace varnwick
