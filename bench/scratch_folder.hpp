#pragma once
// What the side-by-side benchmarks of files share: a folder of their own under
// $TMPDIR (else /tmp) that goes with everything in it, shell steps that stop
// the run when they fail, and a tree of mixed files to pack or extract.
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "app/language.hpp"
#include "domain/message.hpp"
#include "platform/text_locale.hpp"

namespace varnwick::bench {

inline std::string q(const std::string& path) { return "'" + path + "'"; }

inline bool shell(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

// Ends the run with `what` on standard error, through exit rather than abort,
// so that fixtures kept in statics still stop their servers and remove their
// folders.
[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
    std::exit(1);
}
[[noreturn]] inline void fail(const Message& what) { fail(word(Language::English, what)); }

inline void must(const std::string& cmd) {
    if (!shell(cmd)) fail("failed: " + cmd);
}

// $TMPDIR when it is an absolute path, else /tmp.
inline std::string temp_base() {
    const char* tmp = getenv("TMPDIR");
    return tmp && tmp[0] == '/' ? tmp : "/tmp";
}

class ScratchFolder {
public:
    // `base` another folder than the temporary one, for a file system of its own.
    explicit ScratchFolder(const std::string& base = temp_base()) {
        platform::use_utf8_text_locale();
        std::string tmpl = base + "/varnwick-bench-XXXXXX";
        if (!mkdtemp(tmpl.data())) fail("cannot make a folder in " + base);
        root_ = tmpl;
    }
    // Never ends the run itself: it may go while the run is already ending.
    ~ScratchFolder() {
        if (!shell("rm -rf " + q(root_))) std::fprintf(stderr, "cannot remove %s\n", root_.c_str());
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& root() const { return root_; }

private:
    std::string root_;
};

// Twelve files of random data (`random_bytes` each), four text logs of
// `log_lines` lines each, and 3,000 small text files in "small".
inline void make_mixed_tree(const std::string& folder, long random_bytes, long log_lines) {
    must("mkdir -p " + q(folder + "/small"));
    for (int i = 0; i < 12; ++i) {
        must("head -c " + std::to_string(random_bytes) + " /dev/urandom > " +
             q(folder + "/random" + std::to_string(i) + ".bin"));
    }
    std::mt19937 gen(7);
    for (int i = 0; i < 4; ++i) {
        std::ofstream text(folder + "/log" + std::to_string(i) + ".txt");
        for (long line = 0; line < log_lines; ++line) text << "entry " << line << " value " << gen() % 100000 << '\n';
    }
    for (int i = 0; i < 3000; ++i) {
        std::ofstream(folder + "/small/note" + std::to_string(i) + ".txt") << std::string(2000 + i, 'n');
    }
}

}  // namespace varnwick::bench
