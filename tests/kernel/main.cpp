#include "check.hpp"

#include <cstring>

namespace check {
std::vector<Case>& cases() {
    static std::vector<Case> all;
    return all;
}
int failures = 0;
}  // namespace check

// kernel_tests [name-substring]: runs every case, or those whose name holds it.
int main(int argc, char** argv) {
    int run = 0;
    for (const check::Case& c : check::cases()) {
        if (argc > 1 && !std::strstr(c.name, argv[1])) continue;
        const int before = check::failures;
        c.run();
        ++run;
        std::printf("%-60s %s\n", c.name, check::failures == before ? "ok" : "FAILED");
    }
    std::printf("%d cases, %d failed checks\n", run, check::failures);
    return check::failures == 0 && run > 0 ? 0 : 1;
}
