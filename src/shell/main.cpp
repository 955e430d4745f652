/*
 * Answers the informational options of the command line and hands any other start to runTavlin,
 * whose result becomes the exit status.
 */
#include "shell/startup.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kUsage =
    "Usage: tavlin [--help] [--version]\n"
    "\n"
    "Data management of the TAVLIN surface-EMG pelvic-floor assessment device: patient records,\n"
    "reports downloaded from the device, preview and printing.\n"
    "\n"
    "Started without options it opens its window. It works in the current directory\n"
    "(config.ini, info.sqlite, reports/, log/); the installed command starts it in\n"
    "~/.local/share/tavlin.\n"
    "\n"
    "  --help     print this text and exit\n"
    "  --version  print the version and exit\n";

} // namespace

// --help and --version answer before anything is made: no window, no working files, no display.
int main(int argc, char** argv) {
    // The arguments are taken in order and the first known option wins: `--version --help` prints
    // the version. Anything else is passed over here and reaches runTavlin with the arguments
    // unchanged.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("tavlin %s\n", TAVLIN_VERSION);
            return 0;
        }
    }
    return tavlin::runTavlin(argc, argv);
}
