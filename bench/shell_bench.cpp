// Start-up time of the real program: from starting the process to its login step (the login
// timer firing, 100 ms after the event loop starts), splash screen, form, config.ini and
// database included. The program is told to report the login step and end there
// (TAVLIN_STARTUP_PROBE). Runs offscreen in a temporary working directory.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const char* const kDataFiles[] = {"config.ini", "simsun.ttc", "start.png", "description.png", "main.ico"};

fs::path prepareWorkDir() {
    fs::path dir = fs::temp_directory_path() / ("tavlin-shell-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const char* name : kDataFiles) {
        fs::copy_file(fs::path(TAVLIN_APP_DIR) / name, dir / name, fs::copy_options::overwrite_existing);
    }
    return dir;
}

// Starts the program in `dir` and waits for the line of the login step; seconds, or a negative
// value when the program ended without reaching it.
double timeToLoginStep(const fs::path& dir) {
    int out[2];
    if (::pipe(out) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    const std::string program = std::string(TAVLIN_APP_DIR) + "/tavlin";
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return -1;
    }
    std::string seen;
    double elapsed = -1;
    char buffer[512];
    ssize_t n = 0;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) {
        seen.append(buffer, static_cast<size_t>(n));
        if (seen.find("login step reached") != std::string::npos) {
            elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            break;
        }
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return elapsed;
}

void BM_StartToLoginStep(benchmark::State& state) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("TAVLIN_STARTUP_PROBE", "1", 1);
    const fs::path dir = prepareWorkDir();
    // The first start creates info.sqlite and the account; measure the starts after it.
    if (timeToLoginStep(dir) < 0) {
        state.SkipWithError("the program did not reach its login step");
        return;
    }
    for (auto _ : state) {
        const double seconds = timeToLoginStep(dir);
        if (seconds < 0) {
            state.SkipWithError("the program did not reach its login step");
            break;
        }
        state.SetIterationTime(seconds);
    }
    fs::remove_all(dir);
}

} // namespace

BENCHMARK(BM_StartToLoginStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

BENCHMARK_MAIN();
