/*
 * Runs the life of the one notification and computes how it looks over time. The show functions
 * merely fill the slot; toast_advance, called once per frame, moves it from New to Shown and
 * finally to Empty. The seconds it returns are the input for opacity, offset and repaint delay.
 */
#include "app/notifications.hpp"

#include <algorithm>

#include "domain/language.hpp"

namespace varnwick {
namespace {

// The card comes to rest above the F-key bar (52) and the panes' status
// lines (40), which it must not cover, with 8 to spare.
constexpr double kToastRest = 52.0 + 40.0 + 8.0;

}  // namespace

void show_toast(Toast& toast, std::string text, bool is_error) {
    // Clears the previous message's action and start time, so an old button cannot appear beside
    // the new text.
    toast = Toast{};
    toast.state = ToastState::New;
    toast.message = std::move(text);
    toast.is_error = is_error;
}

void show_toast_with_action(Toast& toast, std::string text, bool is_error, ToastAction action) {
    show_toast(toast, std::move(text), is_error);
    // Must follow show_toast, which wipes the action. An empty command leaves a plain message with
    // the shorter display time.
    if (!action.command.is_none()) toast.action = std::move(action);
}

void show_error_if_any(Toast& toast, const std::optional<Message>& text) {
    if (text) show_toast(toast, word(*text), true);
}

std::optional<ToastFrame> toast_advance(Toast& toast, double now) {
    if (toast.state == ToastState::Empty) return std::nullopt;
    if (toast.state == ToastState::New) {
        toast.state = ToastState::Shown;
        toast.shown_at = now;
    }
    ToastFrame f;
    f.elapsed = now - toast.shown_at;
    f.display = ToastTiming::display_seconds(toast.action.has_value(), toast.is_error);
    if (f.elapsed > f.display) {
        toast = Toast{};
        return std::nullopt;
    }
    return f;
}

double ToastTiming::display_seconds(bool has_action, bool is_error) {
    if (has_action) return 8.0;
    return is_error ? 4.5 : 2.5;
}

float ToastTiming::opacity(double elapsed, double display) {
    const double remaining = display - elapsed;
    // Both fades are eased and multiplied: 0.125 s in, f is 0.5 and eases to 0.875.
    const double f = std::min(elapsed * 4.0, 1.0);
    const double g = std::clamp(remaining / 0.35, 0.0, 1.0);
    auto ease = [](double x) { return 1.0 - (1.0 - x) * (1.0 - x) * (1.0 - x); };
    return static_cast<float>(ease(std::max(f, 0.0)) * ease(g));
}

float ToastTiming::vertical_offset(double elapsed) {
    const double t = std::min(std::max(elapsed, 0.0) / 0.35, 1.0);
    const double u = t - 1.0;
    // The curve runs from 0 at u = -1 to 1 at u = 0 and passes 1 on the way. Halfway it is about
    // 1.044, which puts the card some 0.8 points above its resting place.
    const double e = 1.0 + 2.35 * u * u * u + 1.35 * u * u;
    return static_cast<float>(-kToastRest + 18.0 * (1.0 - e));
}

double ToastTiming::repaint_delay(double elapsed, double display) {
    const double remaining = display - elapsed;
    if (elapsed < 0.4 || remaining < 0.4) return 0.0;
    // For a 2.5 s message at 1.0 s, 1.5 s remain and the wait is 1.15 s, ending just as the
    // fade-out begins.
    return std::max(0.0, remaining - 0.35);
}

}  // namespace varnwick
