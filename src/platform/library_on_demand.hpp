#pragma once
// Libraries that only some features use, opened when one of their functions
// is first called rather than at every start. A linked library is loaded, and
// relocated with everything it pulls in, before the first line of main runs.
//
// A forwarding file defines each function the program calls with the
// library's own declaration; the definition looks the function up once and
// calls it. Without the library the first call answers `fallback` (for the
// entry points, the failure their callers already handle), else R().

namespace varnwick::platform {

// The function `name` of the shared library `soname`, opening it on first
// use and keeping it open; null when either is missing.
void* symbol_on_demand(const char* soname, const char* name);

template <class R, class... A>
R unanswered(R (*)(A...)) {
    return R();
}

// What one forwarder asks for. Each leaves one in the section
// "varnwick_forwarded", where a test finds them all and checks that every
// library opens under its name and holds every function asked of it.
struct ForwardedFunction {
    const char* soname;
    const char* name;
};

}  // namespace varnwick::platform

// Leaves the record of a forwarder that calls `name` of `soname`.
#define VARNWICK_FORWARDED(soname, name)                                                                             \
    [[gnu::used, gnu::section("varnwick_forwarded")]] static const varnwick::platform::ForwardedFunction forwarded { \
        soname, #name                                                                                                \
    }

// The function `name` of `soname` as `library_fn` of type `Fn`, looked up once.
#define VARNWICK_LIBRARY_FUNCTION(Fn, soname, name) \
    VARNWICK_FORWARDED(soname, name);               \
    static const Fn library_fn = reinterpret_cast<Fn>(varnwick::platform::symbol_on_demand(soname, #name))

#define VARNWICK_FORWARD_OR(soname, fallback, name, ...)        \
    VARNWICK_LIBRARY_FUNCTION(decltype(&::name), soname, name); \
    if (library_fn == nullptr) return fallback;                 \
    return library_fn(__VA_ARGS__)

#define VARNWICK_FORWARD(soname, name, ...) \
    VARNWICK_FORWARD_OR(soname, varnwick::platform::unanswered(library_fn), name, __VA_ARGS__)
