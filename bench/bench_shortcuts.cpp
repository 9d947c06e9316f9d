// Shortcut lookups run several times per frame (menus, the F-key bar, the
// dispatcher); they must stay scans of the installed table, never rebuilds.
#include <benchmark/benchmark.h>

#include "core/shortcut_table.hpp"

using namespace varnwick;

static void BM_MenuHintOnInstalledTable(benchmark::State& state) {
    // The table is installed before the loop, so only the lookup is timed. It stays installed
    // afterwards, which is why each lookup benchmark sets its own first.
    set_shortcut_table(build_shortcut_table({{"copy", "Ctrl+F5, F5"}}));
    const Command quit(CommandId::Quit);
    for (auto _ : state) benchmark::DoNotOptimize(shortcut_hint(quit, ""));
}
BENCHMARK(BM_MenuHintOnInstalledTable);

static void BM_ChordLookupOnInstalledTable(benchmark::State& state) {
    set_shortcut_table(default_shortcuts());
    const KeyChord unbound = ctrl_shift(Key::Q);
    for (auto _ : state) benchmark::DoNotOptimize(command_for_chord(unbound));
}
BENCHMARK(BM_ChordLookupOnInstalledTable);

static void BM_FKeyBarOnInstalledTable(benchmark::State& state) {
    set_shortcut_table(default_shortcuts());
    for (auto _ : state) {
        // Adding 0 to 11 to the code of F1 reaches F12 only while those key codes are consecutive.
        // One iteration is twelve lookups, so the reported time is for the whole bar.
        for (int f = 0; f < 12; ++f) {
            benchmark::DoNotOptimize(plain_key_binding(static_cast<Key>(key_code(Key::F1) + f), {}));
        }
    }
}
BENCHMARK(BM_FKeyBarOnInstalledTable);

static void BM_BuildTableFromOverrides(benchmark::State& state) {
    const HotkeyOverrides overrides = {{"view", "Ctrl+M"}, {"copy", "F4, Shift+F5"}};
    // Here the build itself is timed; its result is dropped, not installed.
    for (auto _ : state) benchmark::DoNotOptimize(build_shortcut_table(overrides));
}
BENCHMARK(BM_BuildTableFromOverrides);
