/*
 * Draws one frame of the name search dialog over the active pane's panel and tells the caller
 * whether to keep it open. Typing goes straight into the panel's filter text and refilters at
 * once, while the two match options are held as local copies that the shortcut flag and the chips
 * may change. Once the frame is drawn, the copies are compared with the settings, and only a
 * difference is stored, applied and saved. Closing leaves the filter text in place.
 */
#include "app/find/quick_search_dialog.hpp"

#include <imgui.h>

#include <algorithm>
#include <utility>

#include "app/app.hpp"
#include "app/app_panes.hpp"
#include "app/app_session.hpp"
#include "app/dialog_frame.hpp"
#include "app/language.hpp"
#include "app/theme.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/headings.hpp"
#include "app/widgets/input_box.hpp"
#include "app/widgets/layout.hpp"
#include "core/panel.hpp"
#include "domain/keys.hpp"

namespace varnwick {

DialogEnding quick_search_frame(App& app, FilterDialog& dialog, const DialogKeys& keys, float screen_width) {
    bool close = keys.close_request;
    bool regex = app.settings.regex;
    bool case_sensitive = app.settings.case_sensitive;
    if (std::exchange(dialog.flip_regex, false)) regex = !regex;
    Panel& tab = active_tab_mut(app);

    // The width leaves 64 of the screen free, up to a limit of 540: a screen of 500 gives 436, one
    // of 604 or more gives 540.
    DialogFrame frame{"filter", std::min(screen_width - 64.0f, 540.0f), 22, 16, true};
    frame.show(ImGui::GetCurrentContext(), [&] {
        dialog_header(IconKind::Search, preset_accent_colour(), tr("Search by name"),
                      tr("In the current folder · Ctrl+F"));
        // Read before the field is drawn, so a focus request made by a chip or Clear later in this
        // frame takes effect in the next one.
        const bool take_focus = std::exchange(dialog.focus_request, false);
        const Response field = input_box(
            "filter", tab.filter_text, tr("File or folder name…"), IconKind::Search, FontFamily::Proportional, 14, {},
            [&](RightToLeftRow& row) {
                // A chip click leaves the typing in the field.
                row.add([&] {
                    if (toggle_chip("Aa", case_sensitive, tr("Match case")).clicked) {
                        case_sensitive = !case_sensitive;
                        dialog.focus_request = true;
                    }
                });
                row.add([&] {
                    if (toggle_chip(".*", regex, tr("Regular expressions (Alt+R)")).clicked) {
                        regex = !regex;
                        dialog.focus_request = true;
                    }
                });
            },
            take_focus);
        if (field.changed) panel_refilter(tab);
        space_y(8);
        if (tab.filter_error) {
            label(word(*tab.filter_error), FontFamily::Proportional, 13, rgb(0xF05A5A));
        } else {
            label(tr("The filter applies immediately. Clear the field to show all files."), FontFamily::Proportional,
                  13, pair(rgb(0x969EAE), rgb(0x7E8696)));
        }
        space_y(14);
        ButtonLook done;
        done.text = tr("Done");
        done.fill = preset_accent_colour();
        done.text_color = rgb(0xFFFFFF);
        done.min_width = 76;
        done.radius = 5 * theme_rounding();
        // The button comes first in the condition so that it is drawn even in the frame where
        // Enter closes the dialog.
        if (app_button(done).clicked || keys.enter) close = true;
        ImGui::SameLine(0, 10);
        ButtonLook clear = done;
        clear.text = tr("Clear");
        clear.fill = preset_tint(pair(rgb(0xF5F7FB), rgb(0x1C1E24)), theme_preset(), theme_dark());
        clear.text_color = pair(rgb(0x212737), rgb(0xE2E6EE));
        if (app_button(clear).clicked) {
            tab.filter_text.clear();
            panel_refilter(tab);
            dialog.focus_request = true;
        }
    });

    // Comparing the final values means that a shortcut flip and a click on the same chip in one
    // frame cancel out and nothing is saved.
    if (regex != app.settings.regex || case_sensitive != app.settings.case_sensitive) {
        app.settings.regex = regex;
        app.settings.case_sensitive = case_sensitive;
        apply_view_flags(app);
        save_settings_or_toast(app);
    }
    return close ? DialogEnding::Close : DialogEnding::Keep;
}

}  // namespace varnwick
