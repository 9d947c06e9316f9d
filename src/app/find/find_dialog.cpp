/*
 * Drives the Find window and turns what the user asks for into searches, navigation, viewing and
 * editing. A frame first polls the run, then brings the row order up to date, picks an action from
 * the keys, refreshes the preview and draws the body, which is handed the same action variable.
 * The action is carried out last, because it may drop the run or put another dialog in the slot.
 * Everything works on one shared FindState, in which `order` holds indexes into the hits of `run`,
 * so code that replaces the run also clears the order. The boolean results mean "the dialog stays
 * open".
 */
#include "app/find/find_dialog.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

#include "app/app.hpp"
#include "app/app_panes.hpp"
#include "app/commands/open_commands.hpp"
#include "app/dialog_frame.hpp"
#include "app/editor/editor_dialog.hpp"
#include "app/find/find_window.hpp"
#include "app/language.hpp"
#include "app/language_format.hpp"
#include "app/main_window.hpp"
#include "app/notifications.hpp"
#include "app/text_bridge.hpp"
#include "app/widgets/input_box.hpp"
#include "core/panel.hpp"
#include "domain/keys.hpp"
#include "domain/path_text.hpp"
#include "domain/place.hpp"
#include "domain/remote.hpp"
#include "domain/search_results.hpp"
#include "domain/unicode_text.hpp"
#include "infra/open_items.hpp"

namespace varnwick {
namespace {

// The clock is split into whole seconds and the rest, so the rest stays below one second and fits
// 32 bits: 1.5 s becomes 1 and 500,000,000.
FileTime file_time_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
    return file_time_from_unix(seconds.count(), static_cast<std::uint32_t>(nanos.count()));
}

// Asks a running search to cancel but keeps the run and its hits, so the results found so far
// remain usable. Without a running search it does nothing, so callers need not check first.
void stop_search(FindState& state) {
    if (state.run && state.run->running) {
        state.run->cancel.cancel();
        state.run->stopped = true;
    }
}

// Marked entries win over the tab's folder, and the folder over the list of drive roots. Several
// paths are joined with "; ", the form that find_validate_filters splits again at the semicolons
// and trims: C:\a and C:\b become "C:\a; C:\b".
std::string roots_of_active_tab(const App& app) {
    const Panel& tab = active_tab(app);
    if (!tab.selection.empty()) {
        const std::vector<std::string> marked = panel_targets(tab);
        std::string out;
        for (const auto& p : marked) out += (out.empty() ? "" : "; ") + p;
        return out;
    }
    if (!tab.location.empty()) return tab.location;
    std::string out;
    for (const auto& root : app.drive_roots) out += (out.empty() ? "" : "; ") + root;
    return out;
}

// Both refusals return with nothing but `error` changed, so the earlier results stay in place when
// the filters are wrong or the search cannot start.
void start_search(App& app, FindState& state, const RepaintNotifier& repaint) {
    auto validated = find_validate_filters(state, active_tab(app).location, file_time_now());
    if (auto* message = std::get_if<std::string>(&validated)) {
        state.error = std::move(*message);
        return;
    }
    SearchRequest request = std::get<SearchRequest>(std::move(validated));
    const std::string_view mask = trim_unicode_space(request.mask);
    // `mask` is a view into the request, so the title has to be built before the request is moved
    // away. A blank mask is titled as "*".
    const std::string title = mask.empty() ? std::string(tr("Search: *")) : trf("Search: {}", mask);
    // These copies are taken now because search_start receives the request by move; they are
    // needed after it has succeeded.
    const std::string first_root = request.roots.empty() ? std::string() : request.roots.front();
    const std::string mask_text = request.mask;
    const std::optional<std::string> text = request.text;
    auto started = search_start(std::move(request), repaint, SearchServices{app.services.provider});
    if (auto* message = std::get_if<Message>(&started)) {
        state.error = word(*message);
        return;
    }
    state.run = std::get<std::unique_ptr<SearchRun>>(std::move(started));  // the old run is cancelled and joined
    // ShowInPane later hands this folder and the title to the panel, so they describe the search
    // that ran even if the form has been edited since.
    state.base_location = first_root;
    state.pane_title = title;
    state.error.reset();
    state.selected = 0;
    state.order.clear();
    // 3 equals none of the sort directions (0, 1, 2), so the next find_results_sorted_order builds
    // the order anew instead of returning early.
    state.order_dir = 3;
    state.preview_key.reset();
    state.preview = FindPreview{};
    state.preview_loader.reset();
    state.list_scroll = 0;
    state.scroll_to_selected = true;
    // Lets go of the text field that had the keys; find_dialog_frame sends keys to the result list
    // only while no item is active. The check allows a call without a toolkit context.
    if (ImGui::GetCurrentContext()) ImGui::ClearActiveID();
    push_recent_text(app.settings.find_mask_history, mask_text);
    if (text) push_recent_text(app.settings.find_text_history, *text);
    save_settings_or_toast(app);
}

// The folder that shows the hit and the name to put the cursor on.
std::pair<std::string, std::string> hit_place(const SearchHit& hit) {
    // A member of an archive is shown in its inner folder. For "docs/a/" the end slash is dropped
    // first, giving the folder "docs" inside the archive and the name "a". A member without a
    // slash lies at the top, so the folder is the archive itself.
    if (hit.member) {
        std::string member = *hit.member;
        while (!member.empty() && member.back() == '/') member.pop_back();
        const std::size_t slash = member.rfind('/');
        std::string folder = hit.path;
        if (slash != std::string::npos) {
            std::string inner = member.substr(0, slash);
            folder = path_join(hit.path, inner);
        }
        return {folder, slash == std::string::npos ? member : member.substr(slash + 1)};
    }
    // A part that cannot be determined comes back empty here and below; go_to then opens the hit
    // itself instead of its parent.
    if (place_classes(hit.path).kind == LocationKind::Remote) {
        return {remote_parent(hit.path).value_or(std::string()), remote_file_name(hit.path).value_or(std::string())};
    }
    return {std::string(path_parent(hit.path).value_or(std::string_view())),
            std::string(path_file_name(hit.path).value_or(std::string_view()))};
}

// Returns true, keeping the dialog open, when the navigation fails; by then the search has already
// been stopped.
bool go_to(App& app, FindState& state, const SearchHit& hit) {
    stop_search(state);
    Panel& tab = active_tab_mut(app);
    auto [folder, name] = hit_place(hit);
    const bool focus = !folder.empty() && !name.empty();
    if (auto error = panel_navigate(tab, focus ? folder : hit.path, true)) {
        show_toast(app.toast, word(*error), true);
        return true;
    }
    if (focus) {
        const std::string shown = to_valid_utf8(name);
        panel_focus_name(tab, shown);
        const FileEntry* cursor = tab.cursor_entry();
        // The hint is given when `tab.listing` is not set and the cursor is on no entry or on
        // another name. It does not keep the dialog open, as the navigation itself worked.
        if (!tab.listing && (!cursor || !ascii_equal_ignore_case(cursor->name, shown))) {
            show_toast(app.toast, trf("“{}” is hidden — turn on showing hidden files (F11)", shown), false);
        }
    }
    return false;
}

}  // namespace

// Takes the parked state out of its place if there is one, so that the form and the results of the
// last use come back; otherwise a new state is made.
void open_find_dialog(App& app) {
    std::shared_ptr<FindState> state;
    if (app.dialog_parking.parked_find && app.dialog_parking.parked_find->state) {
        state = std::move(app.dialog_parking.parked_find->state);
        app.dialog_parking.parked_find.reset();
    } else {
        state = std::shared_ptr<FindState>(find_state_new(app.settings.show_hidden));
    }
    // The roots follow the active tab even for a kept state, so the form can name other roots than
    // the ones the kept results came from.
    state->roots = roots_of_active_tab(app);
    // Results are kept if there are hits or the search still runs. A finished run without hits is
    // dropped together with its order, and the form takes the focus.
    if (!state->run || (state->run->hits.empty() && !state->run->running)) {
        state->run.reset();
        state->order.clear();
        state->order_dir = 3;
        state->selected = 0;
        state->focus_form = true;
    } else {
        state->focus_form = false;
    }
    state->scroll_to_selected = true;
    app.dialog = FindDialog{std::move(state)};
}

// Actions down to ShowInPane work without a selected hit; the later ones need one and otherwise do
// nothing. A false result becomes DialogEnding::Close in find_dialog_frame.
bool find_dialog_act(App& app, FindState& state, FindAction action, const RepaintNotifier& repaint) {
    if (action == FindAction::None) return true;
    if (action == FindAction::Search) {
        start_search(app, state, repaint);
        return true;
    }
    if (action == FindAction::Stop) {
        stop_search(state);
        return true;
    }
    if (action == FindAction::Close) {
        stop_search(state);
        return false;
    }
    // Only the results go; the filters typed into the form stay for the next search.
    if (action == FindAction::NewSearch) {
        state.run.reset();
        state.error.reset();
        state.selected = 0;
        state.order.clear();
        state.order_dir = 3;
        state.focus_form = true;
        return true;
    }
    if (action == FindAction::ShowInPane) {
        if (!state.run) return true;
        std::vector<std::string> locations = find_pane_locations(state.run->hits);
        stop_search(state);
        // The count is read before the vector is moved into the panel.
        const auto count = locations.size();
        panel_show_paths(active_tab_mut(app), state.base_location, std::move(locations), state.pane_title);
        show_toast(app.toast, find_in_pane_text(count), false);
        return false;
    }
    // The hit is a copy, so it stays valid when `app.dialog` is replaced below. That may destroy
    // the dialog holding `state`, so `state` must not be used after such a replacement.
    const std::optional<SearchHit> hit = find_selected_hit(state);
    if (!hit) return true;
    const bool remote = place_classes(hit->path).kind == LocationKind::Remote;
    switch (action) {
        case FindAction::GoTo:
            return go_to(app, state, *hit);
        case FindAction::View:
            if (hit->is_dir || hit->member) {
                show_toast(app.toast, std::string(tr("Viewing is available only for regular files")), true);
                return true;
            }
            view_file(app, hit->path, ImGui::GetTime());
            // The way back to the results is set only if view_file really put a preview into the
            // slot.
            app.dialog_parking.return_to_find = std::holds_alternative<PreviewDialog>(app.dialog);
            return true;
        case FindAction::Edit:
            if (hit->is_dir || hit->member) {
                show_toast(app.toast, std::string(tr("Only a regular file can be edited")), true);
                return true;
            }
            // A local file goes to the editor from the settings and the Find dialog stays. A
            // remote one opens in the built-in editor, which takes over the slot, hence the flag
            // for the return.
            if (!remote) {
                if (Status started = fsops_open_with_editor(app.settings.editor, hit->path); !started.ok()) {
                    show_toast(app.toast, trf("Failed to open the editor: {}", word(started.error().message)), true);
                }
                return true;
            }
            {
                auto opened = editor_open_file(hit->path);
                if (auto* refusal = std::get_if<EditorRefusal>(&opened)) {
                    app.dialog = MessageDialog{std::move(refusal->title), std::move(refusal->text)};
                    app.dialog_parking.return_to_find = false;
                } else {
                    app.dialog = std::get<EditorDialog>(std::move(opened));
                    app.dialog_parking.return_to_find = true;
                }
            }
            return true;
        case FindAction::Open:
            if (!remote) {
                if (Status opened = fsops_open_in_explorer(hit->path); !opened.ok()) {
                    show_toast(app.toast, trf("Failed to open: {}", word(opened.error().message)), true);
                }
                return true;
            }
            // A remote folder opens in the active tab and closes the dialog unless that fails.
            // Other remote hits go to open_file; for an archive member that is the archive, since
            // `path` names it.
            if (hit->is_dir && !hit->member) {
                stop_search(state);
                if (auto error = panel_navigate(active_tab_mut(app), hit->path, true)) {
                    show_toast(app.toast, word(*error), true);
                    return true;
                }
                return false;
            }
            open_file(app, hit->path, remote_file_name(hit->path).value_or(std::string()), ImGui::GetTime());
            return true;
        case FindAction::CopyPath:
            ImGui::SetClipboardText(to_toolkit(find_hit_path_text(*hit)).c_str());
            show_toast(app.toast, std::string(tr("Path copied")), false);
            return true;
        default:
            return true;
    }
}

DialogEnding find_dialog_frame(App& app, FindDialog& dialog, const DialogKeys& keys, float screen_width,
                               float screen_height, WindowControl& window) {
    if (!dialog.state) dialog.state = std::shared_ptr<FindState>(find_state_new(app.settings.show_hidden));
    FindState& state = *dialog.state;
    if (state.run) {
        search_poll(*state.run);
        // While the search runs, every frame asks for a further one, so polling goes on without
        // any input.
        if (state.run->running) window.repaint_after(0.12);
    }
    // Must follow the poll, which can change the number of hits, and precede every use of the
    // selected row.
    find_results_sorted_order(state);
    const std::uint64_t n = state.run ? state.run->hits.size() : 0;
    const bool running = state.run && state.run->running;
    state.selected = n == 0 ? 0 : std::min(state.selected, n - 1);

    FindAction action = FindAction::None;
    if (keys.close_clicked) {
        action = FindAction::Close;
    } else if (keys.close_request) {
        // The first close request during a search stops it and the next one closes the dialog; the
        // close button closes at once.
        action = running ? FindAction::Stop : FindAction::Close;
    } else if (!ImGui::GetIO().WantTextInput && ImGui::GetActiveID() == 0) {
        auto pressed = [](Key k) { return ImGui::IsKeyPressed(key_code(k), true); };
        FindKeys k;
        k.up = pressed(Key::Up);
        k.down = pressed(Key::Down);
        k.page_up = pressed(Key::PageUp);
        k.page_down = pressed(Key::PageDown);
        k.home = pressed(Key::Home);
        k.end = pressed(Key::End);
        // F3 and F4 ignore key repeat, so holding them down does not open the file again and
        // again; the movement keys do repeat.
        k.f3 = ImGui::IsKeyPressed(key_code(Key::F3), false);
        k.f4 = ImGui::IsKeyPressed(key_code(Key::F4), false);
        k.enter = keys.enter;
        // One row less than fits, so a row stays in view as the page turns: a height of 320 gives
        // 10 - 1 = 9. A very low list still moves by 1.
        const auto page = std::max<std::int64_t>(1, static_cast<std::int64_t>(state.list_height / 32.0f) - 1);
        action = find_results_keys(k, static_cast<std::uint64_t>(page), state.selected, state.scroll_to_selected, n,
                                   running);
    }

    // The preview follows the selection; it is read on a worker and taken
    // over in a later frame.
    const std::optional<SearchHit> hit = find_selected_hit(state);
    if (!hit) {
        if (state.preview_key) {
            state.preview_key.reset();
            state.preview = FindPreview{};
            state.preview_loader.reset();
        }
    } else if (!state.preview_key || !paths_equal(state.preview_key->path, hit->path) ||
               state.preview_key->member != hit->member) {
        // The key is the path and member, not the row, so sorting anew does not reload the
        // preview. The old preview is cleared at once, and replacing the loader means a late
        // result for the former hit is never taken over.
        state.preview_key = FindPreviewKey{hit->path, hit->member};
        state.preview = FindPreview{};
        state.preview_loader =
            std::make_shared<FindPreviewLoader>(*hit, find_mark_text(state), state.text_case, app.repaint);
    }
    if (state.preview_loader) {
        if (auto ready = state.preview_loader->take()) {
            state.preview = std::move(*ready);
            state.preview_loader.reset();
        }
    }

    FindWindowInputs inputs;
    inputs.max_width = std::min(screen_width - 80.0f, 1000.0f);
    inputs.max_height = std::min(screen_height - 60.0f, 880.0f);
    inputs.recent_masks = app.settings.find_mask_history;
    inputs.recent_texts = app.settings.find_text_history;
    inputs.enter = keys.enter;
    DialogFrame frame{"find", inputs.max_width, 18, 16, false};
    // The body is given the action chosen by the keys and may replace it, so it has to run before
    // the action is carried out.
    frame.show(ImGui::GetCurrentContext(), [&] { find_results_window(state, inputs, action); });

    return find_dialog_act(app, state, action, app.repaint) ? DialogEnding::Keep : DialogEnding::Close;
}

}  // namespace varnwick
