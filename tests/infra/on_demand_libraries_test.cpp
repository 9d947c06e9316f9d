// The libraries opened on first use are named by the sonames the build read
// from the libraries it found. Every function a forwarder asks for must be
// there under that name: a moved soname, a literal name that slipped in, or a
// function the found version lacks would otherwise compile and leave the
// feature silently missing.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "library_sonames.hpp"
#include "platform/library_on_demand.hpp"
#include "platform/svg_picture.hpp"

// Where the linker put the forwarders' records (weak: none at all shows as an
// empty range, which the test reports).
extern "C" [[gnu::weak]] const varnwick::platform::ForwardedFunction __start_varnwick_forwarded[];
extern "C" [[gnu::weak]] const varnwick::platform::ForwardedFunction __stop_varnwick_forwarded[];

namespace varnwick {
namespace {

TEST(OnDemandLibraries, EveryForwardedFunctionResolvesUnderTheSonameTheBuildFound) {
    // Only the interface draws SVG pictures: naming their entry links their
    // forwarders into this program too.
    auto* volatile svg_entry = &render_svg_picture;
    (void)svg_entry;
    std::map<std::string, std::set<std::string>> asked;
    for (const auto* f = __start_varnwick_forwarded; f != __stop_varnwick_forwarded; ++f)
        asked[f->soname].insert(f->name);

    const std::set<std::string> configured = {VARNWICK_ON_DEMAND_SONAMES};
    // Each forwarding file is linked into this program and asks for its
    // libraries, and none names a library the build did not find.
    for (const std::string& soname : configured) EXPECT_TRUE(asked.count(soname)) << "nothing asks for " << soname;
    for (const auto& [soname, names] : asked)
        EXPECT_TRUE(configured.count(soname)) << soname << " asked for " << *names.begin();

    for (const auto& [soname, names] : asked) {
        void* library = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            ADD_FAILURE() << soname << " does not open: " << ::dlerror();
            continue;
        }
        for (const std::string& name : names)
            EXPECT_NE(::dlsym(library, name.c_str()), nullptr) << name << " in " << soname;
    }
}

}  // namespace
}  // namespace varnwick
