/*
 * Turns the frame's events into commands and takes the used key presses out of the input.
 * dispatch_shortcuts runs its stages in order: user shortcuts from the table, then the fixed keys,
 * then the side mouse buttons. A key taken by one stage is gone for the next, so the order decides
 * which wins. hold_back_after_first_command tries single events through the same dispatch and
 * belongs before the real call, as it looks for the very events that call removes.
 */
#include "app/input/shortcut_dispatch.hpp"

#include <algorithm>
#include <cmath>

#include "core/shortcut_table.hpp"

namespace varnwick {
namespace {

bool ctrl_of(const Modifiers& m) { return m.ctrl || m.command; }

// Repeats count as presses. The pointer leads into the event itself, so it must not be used once
// that event is erased or moved.
const KeyEvent* pressed_key(const InputEvent& e) {
    const KeyEvent* k = std::get_if<KeyEvent>(&e);
    return k != nullptr && k->pressed ? k : nullptr;
}

// The command of the first shortcut holding the chord, or nothing.
std::optional<Command> lookup(const ShortcutTable& table, const KeyChord& chord) {
    Command c = command_for_chord(table, chord);
    if (c.is_none()) return std::nullopt;
    return c;
}

// Tries the logical key first and the physical key second, so a shortcut can still be found when
// the layout puts another letter on the key. The KeyChord flags are, in order, Ctrl, Alt and
// Shift.
std::optional<Command> command_for_event(const ShortcutTable& table, const KeyEvent& e, bool path_field) {
    const bool ctrl = ctrl_of(e.mods);
    const bool alt = e.mods.alt;
    const bool shift = e.mods.shift;
    const Key k = e.key;
    const Key p = e.physical;
    if (ctrl && !alt && !shift) {
        // Ctrl+A stays with the path field for selecting its text.
        if (!(k == Key::A && path_field)) {
            if (auto c = lookup(table, KeyChord{true, false, false, k})) return c;
        }
        if (p != Key::None && !(p == Key::A && path_field)) return lookup(table, KeyChord{true, false, false, p});
        return std::nullopt;
    }
    if (ctrl) {
        if (auto c = lookup(table, KeyChord{true, alt, shift, k})) return c;
        if (p != Key::None) return lookup(table, KeyChord{true, alt, shift, p});
        return std::nullopt;
    }
    if (alt) {
        if (auto c = lookup(table, KeyChord{false, true, shift, k})) return c;
        if (p != Key::None) return lookup(table, KeyChord{false, true, shift, p});
        return std::nullopt;
    }
    // While the path field has the focus, plain and Shift-only keys other than
    // F1–F20 go to the field.
    if (is_function_key(k, 1, 20) || !path_field) {
        if (auto c = lookup(table, KeyChord{false, false, shift, k})) return c;
    }
    if (p != Key::None && (is_function_key(p, 1, 20) || !path_field)) {
        return lookup(table, KeyChord{false, false, shift, p});
    }
    return std::nullopt;
}

}  // namespace

// A list 500 high with rows of 24 holds trunc(20.8) = 20 rows, so a step of 3 gives 3 × 19 = 57
// items. A row height of zero or less skips the division and gives one step.
std::int64_t page_items(std::int64_t step, float list_height, float row_height) {
    const auto rows = row_height > 0 ? static_cast<std::int64_t>(std::trunc(list_height / row_height)) : 0;
    return step * std::max<std::int64_t>(rows - 1, 1);
}

// The predicate collects while it filters: a press leaves the input exactly when its command is
// added. Clipboard chords are not KeyEvents and stay for take_shift_delete_commands.
std::vector<Command> take_pressed_commands(InputFrame& input, const ShortcutTable& table, bool path_field_focused) {
    std::vector<Command> out;
    std::erase_if(input.events, [&](const InputEvent& event) {
        const KeyEvent* e = pressed_key(event);
        if (e == nullptr) return false;
        std::optional<Command> c = command_for_event(table, *e, path_field_focused);
        if (!c) return false;
        out.push_back(std::move(*c));
        return true;
    });
    return out;
}

// `add` lets each command out once however many events ask for it; the duplicate events are still
// removed.
std::vector<Command> take_shift_delete_commands(InputFrame& input, const Modifiers& held, const ShortcutTable& table) {
    const Command shift_delete = command_for_shift_delete(table);
    std::vector<Command> out;
    auto add = [&out](Command c) {
        if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(std::move(c));
    };
    std::erase_if(input.events, [&](const InputEvent& event) {
        if (const auto* clip = std::get_if<ClipboardEvent>(&event)) {
            switch (clip->action) {
                case ClipboardAction::Copy:
                    add(CommandId::CopyToClipboard);
                    return true;
                case ClipboardAction::Cut: {
                    // The keys as they were when the chord came, also when a
                    // slow frame sees them released already.
                    const bool shift = held.shift || clip->origin.mods.shift;
                    const bool command = held.command || clip->origin.mods.command;
                    // Shift+Delete arrives as a Cut with Shift and without command, and runs what
                    // the table gives it, or stays in the input if that is nothing. Ctrl+X has
                    // command set and is a plain Cut.
                    if (shift && !command) {
                        if (shift_delete.is_none()) return false;
                        add(shift_delete);
                        return true;
                    }
                    add(CommandId::Cut);
                    return true;
                }
                case ClipboardAction::Paste:
                    add(CommandId::Paste);
                    return true;
            }
            return false;
        }
        const KeyEvent* e = pressed_key(event);
        // add_key_event leaves Ctrl+Alt+C, X and V as key presses; those the table did not take
        // end here.
        if (e == nullptr || !e->mods.command) return false;
        if (e->key == Key::C) {
            add(CommandId::CopyToClipboard);
        } else if (e->key == Key::X) {
            add(CommandId::Cut);
        } else if (e->key == Key::V) {
            add(CommandId::Paste);
        } else {
            return false;
        }
        return true;
    });
    return out;
}

// Every press matching one of the shortcut's chords goes, not just the first; an unknown settings
// key leaves the input as it is.
bool consume_shortcut(InputFrame& input, const ShortcutTable& table, std::string_view settings_key) {
    const std::optional<std::size_t> index = find_shortcut(table, settings_key);
    if (!index) return false;
    const std::vector<KeyChord>& chords = table.chords[*index];
    const std::size_t before = input.events.size();
    std::erase_if(input.events, [&](const InputEvent& event) {
        const KeyEvent* e = pressed_key(event);
        if (e == nullptr) return false;
        return std::any_of(chords.begin(), chords.end(), [&](const KeyChord& c) {
            return key_event_matches_chord(c, ctrl_of(e->mods), e->mods.alt, e->mods.shift, e->key, e->physical);
        });
    });
    return input.events.size() < before;
}

bool consume_shortcut(InputFrame& input, std::string_view settings_key) {
    bool removed = false;
    read_shortcut_table([&](const ShortcutTable& table) { removed = consume_shortcut(input, table, settings_key); });
    return removed;
}

// Alt and Shift are not tested, so Shift+Tab counts as Tab.
int consume_key(InputFrame& input, Key key) {
    int count = 0;
    std::erase_if(input.events, [&](const InputEvent& event) {
        const KeyEvent* e = pressed_key(event);
        if (e == nullptr || e->key != key || ctrl_of(e->mods)) return false;
        ++count;
        return true;
    });
    return count;
}

DispatchResult dispatch_shortcuts(InputFrame& input, const DispatchContext& ctx) {
    DispatchResult result;
    std::vector<Command>& out = result.commands;
    read_shortcut_table([&](const ShortcutTable& table) {
        for (Command& c : take_pressed_commands(input, table, ctx.path_field_focused)) out.push_back(std::move(c));
        if (consume_key(input, Key::Tab) > 0) out.emplace_back(CommandId::OtherPane);
        const std::pair<Key, std::int64_t> cursor_keys[] = {
            {Key::Up, -ctx.step}, {Key::Down, ctx.step}, {Key::PageUp, -ctx.page}, {Key::PageDown, ctx.page}};
        for (const auto& [key, delta] : cursor_keys) {
            // Several presses of one key in a frame make a single move, as the count is only
            // compared with zero.
            if (consume_key(input, key) > 0) out.push_back(Command::move_cursor(delta));
        }
        if (ctx.path_field_focused) {
            // Only looked for, not removed: the Escape stays in the input for the path field.
            const bool escape = std::any_of(input.events.begin(), input.events.end(), [](const InputEvent& event) {
                const KeyEvent* e = pressed_key(event);
                return e != nullptr && e->key == Key::Escape;
            });
            if (escape) out.emplace_back(CommandId::ClearFilter);
        } else {
            if (ctx.thumbnail_view) {
                if (consume_key(input, Key::Left) > 0) out.push_back(Command::move_cursor(-1));
                if (consume_key(input, Key::Right) > 0) out.push_back(Command::move_cursor(1));
            }
            for (Command& c : take_shift_delete_commands(input, input.held, table)) out.push_back(std::move(c));
            const std::pair<Key, CommandId> fixed[] = {
                {Key::Home, CommandId::CursorHome},      {Key::End, CommandId::CursorEnd},
                {Key::Enter, CommandId::Open},           {Key::Backspace, CommandId::GoUp},
                {Key::Insert, CommandId::MarkAndDown},   {Key::Space, CommandId::Mark},
                {Key::Escape, CommandId::ClearSelection}};
            for (const auto& [key, id] : fixed) {
                if (consume_key(input, key) > 0) out.emplace_back(id);
            }
        }
    });

    // The button events are read here but stay in the input.
    bool back = false, forward = false;
    for (const InputEvent& event : input.events) {
        const auto* b = std::get_if<PointerButtonEvent>(&event);
        if (b == nullptr || !b->pressed) continue;
        back |= b->button == PointerButton::Back;
        forward |= b->button == PointerButton::Forward;
    }
    if (back || forward) {
        // Uses the position after the frame's events, not the press's own. contains() includes the
        // edges, so a point on a shared border goes to pane 0. The command is added even when no
        // pane is hit.
        if (input.pointer) {
            for (unsigned side = 0; side < 2; ++side) {
                if (ctx.pane_areas[side] && ctx.pane_areas[side]->contains(input.pointer->x, input.pointer->y)) {
                    result.pane_under_pointer = side;
                    break;
                }
            }
        }
        // Back wins when both went down in one frame.
        out.emplace_back(back ? CommandId::Back : CommandId::Forward);
    }
    return result;
}

void hold_back_after_first_command(InputFrame& input, const DispatchContext& context) {
    auto& events = input.events;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const InputEvent& event = events[i];
        const auto* button = std::get_if<PointerButtonEvent>(&event);
        const bool may_command = pressed_key(event) != nullptr || std::holds_alternative<ClipboardEvent>(event) ||
                                 (button != nullptr && button->pressed);
        if (!may_command) continue;
        // Dispatches a copy of this one event in a frame of its own, so the trial leaves the real
        // input alone; its commands are thrown away. `held` goes along because the Shift+Delete
        // choice reads it.
        InputFrame one;
        one.held = input.held;
        one.pointer = input.pointer;
        one.events.push_back(event);
        if (dispatch_shortcuts(one, context).commands.empty()) continue;
        // For an F7 press that makes a command, then its release and a D press, the cut is 1 and
        // the last two wait.
        std::size_t cut = i + 1;
        while (cut < events.size() && std::holds_alternative<TextEvent>(events[cut])) ++cut;
        const auto from = events.begin() + static_cast<std::ptrdiff_t>(cut);
        // Events already in `later` are newer, so these go in front to keep the order.
        input.later.insert(input.later.begin(), std::make_move_iterator(from), std::make_move_iterator(events.end()));
        events.erase(from, events.end());
        // next_frame spends one call counting this down to 0 and hands the events over on the call
        // after.
        if (!input.later.empty()) input.frames_before_later = 1;
        return;
    }
}

std::optional<KeyChord> take_recorded_chord(InputFrame& input) {
    for (auto it = input.events.begin(); it != input.events.end(); ++it) {
        const KeyEvent* e = pressed_key(*it);
        // Lets Ctrl+C and the other clipboard chords be recorded too, since add_key_event has
        // wrapped their key presses.
        if (const auto* clip = std::get_if<ClipboardEvent>(&*it)) e = &clip->origin;
        if (e == nullptr || is_modifier_key(e->key) || e->key == Key::None) continue;
        // Copied out before the erase, since `e` points into the erased event.
        const KeyChord chord{ctrl_of(e->mods), e->mods.alt, e->mods.shift, e->key};
        input.events.erase(it);
        return chord;
    }
    return std::nullopt;
}

}  // namespace varnwick
