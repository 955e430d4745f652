// device-sim: plays the assessment device on a pseudo-terminal.
//
// Prints the path of the terminal to open (the value for COM in config.ini) as the first line
// of standard output, then answers "LINK\r\n" and "GETR\r\n" until it is killed. The dump is a
// generated fast (700 samples) or standard (1500 samples) assessment, or a given file, sent at
// the link's real speed unless told otherwise. Fault options make it misbehave in the ways a
// real device or cable can.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t kChunkBytes = 256; // 25.6 kB/s: 256 bytes every 10 ms
constexpr milliseconds kChunkPeriod{10};
constexpr milliseconds kReplyDelay{2};
constexpr milliseconds kSplitGap{300}; // well over one poll of the host, even a late one

const char* const kUsage = R"(Usage: device-sim [options]

Plays the assessment device on a pseudo-terminal. The first line of standard output is
the terminal's path: put it as COM into config.ini. Then "LINK\r\n" and "GETR\r\n" are
answered with "OK\r\n", and the dump follows "GETR", until the program is killed.

Dump:
  --scheme fast|standard  generated assessment of 700 or 1500 samples (default standard)
  --seed N                seed of the generated scores and traces (default 1)
  --dump FILE             send FILE as the dump, byte for byte
  --no-pace               send at once instead of at the link's 25.6 kB/s
  --print-dump            write the dump to standard output and exit

Faults:
  --handshake-err         answer "ERR\r\n" to "LINK\r\n"
  --silent                answer nothing at all
  --split                 send every "OK\r\n" in two parts, 300 ms apart
  --refuse-getr           answer "ERR\r\n" to "GETR\r\n"
  --no-dump               send nothing after the "OK\r\n" to "GETR\r\n"
  --end-only              send only "END\r\n" as the dump
  --truncate N            send only the first N bytes of the dump (no "END")
  --corrupt               put a non-hex digit into one EMG value of the dump
  --drop-after N          close the terminal after N bytes of the first dump (a pulled
                          cable); a new terminal is opened and its path printed as the
                          next line, and later downloads are served whole
  --help                  this text
)";

// The defaults describe a device that behaves: a standard assessment, paced, with no fault. Except
// for --end-only, which overrides what would shape the dump, the options are independent and can
// be combined.
struct Options {
    std::string scheme = "standard";
    unsigned seed = 1;
    std::string dumpFile;
    bool pace = true;
    bool printDump = false;
    bool handshakeErr = false;
    bool silent = false;
    bool split = false;
    bool refuseGetr = false;
    bool noDump = false;
    bool endOnly = false;
    // Optional rather than 0 for "not given", because 0 is a usable value: it empties the dump
    // here, and in dropAfter it drops the line before the first dump byte.
    std::optional<std::size_t> truncate;
    bool corrupt = false;
    std::optional<std::size_t> dropAfter;
};

// Callers rely on this never returning: parseCount and parseOptions go on to use the value they
// have just found missing or wrong.
[[noreturn]] void usageError(const std::string& text) {
    std::cerr << "device-sim: " << text << "\n\n" << kUsage;
    std::exit(2);
}

// The whole text has to be a decimal number. An empty string needs its own test, since strtoull
// then stops at the terminator just as it does after a good number. A leading minus is refused
// because strtoull would accept it and wrap the value round to a huge count.
std::size_t parseCount(const std::string& option, const char* value) {
    if (value == nullptr) {
        usageError(option + " needs a number");
    }
    char* end = nullptr;
    const unsigned long long n = std::strtoull(value, &end, 10);
    if (*value == '\0' || *end != '\0' || value[0] == '-') {
        usageError(option + " needs a number, not '" + value + "'");
    }
    return static_cast<std::size_t>(n);
}

Options parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Only a look ahead, null at the last argument. Each option that takes a value has to
        // advance i itself, or its value would be read as the next option.
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            std::exit(0);
        } else if (arg == "--scheme") {
            if (next == nullptr || (std::string(next) != "fast" && std::string(next) != "standard")) {
                usageError("--scheme takes fast or standard");
            }
            o.scheme = argv[++i];
        } else if (arg == "--seed") {
            o.seed = static_cast<unsigned>(parseCount(arg, next));
            ++i;
        } else if (arg == "--dump") {
            if (next == nullptr) {
                usageError("--dump needs a file");
            }
            o.dumpFile = argv[++i];
        } else if (arg == "--no-pace") {
            o.pace = false;
        } else if (arg == "--print-dump") {
            o.printDump = true;
        } else if (arg == "--handshake-err") {
            o.handshakeErr = true;
        } else if (arg == "--silent") {
            o.silent = true;
        } else if (arg == "--split") {
            o.split = true;
        } else if (arg == "--refuse-getr") {
            o.refuseGetr = true;
        } else if (arg == "--no-dump") {
            o.noDump = true;
        } else if (arg == "--end-only") {
            o.endOnly = true;
        } else if (arg == "--truncate") {
            o.truncate = parseCount(arg, next);
            ++i;
        } else if (arg == "--corrupt") {
            o.corrupt = true;
        } else if (arg == "--drop-after") {
            o.dropAfter = parseCount(arg, next);
            ++i;
        } else {
            usageError("unknown option " + arg);
        }
    }
    return o;
}

// ---- The generated assessment -------------------------------------------------------------

std::string hexLittleEndian(std::uint64_t value, int bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The lowest byte comes first, but within a byte the high digit does. For example, 384 is
    // 0x0180, so with two bytes it becomes "8001". Bits above the requested number of bytes are
    // dropped.
    for (int i = 0; i < bytes; ++i) {
        const unsigned b = (value >> (8 * i)) & 0xFF;
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

// Phase boundaries in samples (five a second): rest, fast-twitch, slow-twitch, endurance, rest.
struct Scheme {
    // Each phase runs from its start up to, but not including, the next one's start, and the last
    // ends at samples. The boundaries must ascend, because activity tests them in that order.
    int samples;
    int fastStart, slowStart, enduranceStart, restStart;
};
// At five samples a second this is 140 seconds: 30 of rest, 20 fast-twitch, 40 slow-twitch, 20
// endurance and 30 of rest.
constexpr Scheme kFast{700, 150, 250, 450, 550};
// 300 seconds in all: 60, 30, 90, 60 and 60.
constexpr Scheme kStandard{1500, 300, 450, 900, 1200};

// Pelvic-floor and abdominal activity in microvolts at sample k.
std::pair<double, double> activity(const Scheme& s, int k, std::mt19937& rng) {
    // The values set here are the resting level; a sample outside the three working phases, or in
    // the pause between contractions, keeps them.
    std::normal_distribution<double> noise(0.0, 0.6);
    double pelvic = 3.0;
    double abdominal = 2.5;
    if (k >= s.fastStart && k < s.slowStart) {
        // quick contractions: one second on in every five
        if ((k - s.fastStart) % 25 < 5) {
            // Active for 5 samples out of 25. In the fast scheme that is samples 150 to 154, 175
            // to 179 and so on, four contractions in the phase; the standard scheme has six.
            pelvic = 38.0;
            abdominal = 6.0;
        }
    } else if (k >= s.slowStart && k < s.enduranceStart) {
        // held contractions: ten seconds on, eight off
        if ((k - s.slowStart) % 90 < 50) {
            // Active for 50 samples out of 90. The standard phase of 450 samples fits five whole
            // cycles. The fast one has 200, so its third hold starts at sample 430 and is cut off
            // after 20 samples by the start of endurance.
            pelvic = 28.0;
            abdominal = 5.0;
        }
    } else if (k >= s.enduranceStart && k < s.restStart) {
        // one long hold that tires
        const double t = double(k - s.enduranceStart) / double(s.restStart - s.enduranceStart);
        // t runs from 0 to just under 1 over the phase, so the level sinks from 24 towards 16. In
        // the standard scheme, sample 1050 is halfway and gives 20.
        pelvic = 24.0 - 8.0 * t;
        abdominal = 4.5;
    }
    // Pelvic noise grows with the level: its deviation is a tenth of it, 3.8 at 38 and 0.3 at
    // rest, while abdominal noise stays at 0.6. The floor at zero is needed because the values are
    // later converted to unsigned. The braces fix the order of the two draws, pelvic first, which
    // keeps a seed repeatable.
    return {std::max(0.0, pelvic + noise(rng) * (pelvic / 6.0)), std::max(0.0, abdominal + noise(rng))};
}

// All random values come from one generator in a fixed order: the five scores, the other summary
// values, then the samples. Adding, removing or moving a draw changes everything after it for the
// same seed.
std::string generateDump(const Options& o) {
    std::mt19937 rng(o.seed);
    std::uniform_int_distribution<int> jitter(-15, 15);
    // Up to 15 either way, so a base of 32 gives 17 to 47. A negative result would turn into a
    // huge unsigned number, hence the floor; the smallest base used below, 15, just reaches 0.
    const auto around = [&](int base) { return static_cast<std::uint64_t>(std::max(0, base + jitter(rng))); };
    const auto score = [&](int base) {
        // The integer division narrows the jitter to between -5 and 5, so a base of 82 gives 77 to
        // 87.
        return static_cast<std::uint64_t>(std::clamp(base + jitter(rng) / 3, 0, 100));
    };

    std::ostringstream out;
    // A record is its code, the value in hex and CR LF, with nothing between them: PA with 32 in
    // two bytes is sent as "PA2000". The byte count sets the field's width, so it belongs to the
    // record's format.
    const auto line = [&](const char* code, std::uint64_t value, int bytes) {
        out << code << hexLittleEndian(value, bytes) << "\r\n";
    };
    // Drawn ahead of the records and kept, because the total in TS has to be computed from the
    // same five scores that are sent.
    const std::uint64_t ps = score(82), fs = score(75), ss = score(70), es = score(64), as = score(85);
    line("PA", around(32), 2); // pre-rest mean, 3.2
    line("PD", around(18), 4); // pre-rest variability, 0.18
    line("PS", ps, 1);
    line("FM", around(384), 2); // fast-twitch maximum, 38.4
    line("FU", around(45), 2);  // rise time, 0.45
    line("FR", around(52), 2);  // recovery time, 0.52
    line("FS", fs, 1);
    line("SA", around(281), 2); // slow-twitch mean, 28.1
    line("SD", around(21), 4);
    line("SS", ss, 1);
    line("EA", around(201), 2); // endurance mean, 20.1
    line("ED", around(15), 4);
    line("ES", es, 1);
    line("AA", around(35), 2); // post-rest mean, 3.5
    line("AD", around(20), 4);
    line("AS", as, 1);
    // The mean of the scores in tenths plus a fixed 3. With the base scores 82, 75, 70, 64 and 85
    // the sum is 376, which gives 752 + 3 = 755, read as 75.5 and sent as "F302".
    line("TS", (ps + fs + ss + es + as) * 10 / 5 + 3, 2); // total, one decimal

    const Scheme& scheme = o.scheme == "fast" ? kFast : kStandard;
    for (int k = 0; k < scheme.samples; ++k) {
        const auto [pelvic, abdominal] = activity(scheme, k, rng);
        // Microvolts become whole tenths. The upper limit keeps a value within 16 bits, so that
        // the pelvic half can't spill into the abdominal half when the two are joined.
        const auto tenth = [](double v) {
            return static_cast<std::uint64_t>(std::min(65535.0, std::round(v * 10)));
        };
        // The pelvic value takes the low half and so comes first on the line. At 3.0 and 2.5 the
        // halves are 30 and 25, giving "EMG1E001900". These eleven characters are what the offset
        // in makeDump's corruption step counts on.
        line("EMG", tenth(pelvic) | (tenth(abdominal) << 16), 4);
    }
    out << "END\r\n";
    return out.str();
}

// Builds the bytes that are sent after "GETR" or printed by --print-dump. End-only returns before
// anything else, so a file, corruption and truncation have no effect with it. Corruption comes
// before truncation, so the damaged line is chosen from the whole dump and may itself be cut away.
std::string makeDump(const Options& o) {
    if (o.endOnly) {
        return "END\r\n";
    }
    std::string dump;
    if (!o.dumpFile.empty()) {
        std::ifstream in(o.dumpFile, std::ios::binary);
        if (!in) {
            std::cerr << "device-sim: cannot read " << o.dumpFile << "\n";
            std::exit(1);
        }
        dump.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
        dump = generateDump(o);
    }
    if (o.corrupt) {
        // The last digit of the middle EMG line becomes a letter beyond F.
        std::vector<std::size_t> starts;
        for (std::size_t at = dump.find("EMG"); at != std::string::npos; at = dump.find("EMG", at + 3)) {
            starts.push_back(at);
        }
        if (!starts.empty()) {
            // Offset 10 is the last of the eight digits that follow the three letters. With 700
            // samples the line at index 350 is hit; a dump without EMG lines is left as it is.
            dump[starts[starts.size() / 2] + 10] = 'G';
        }
    }
    // A limit at or above the dump's size leaves it whole, END included.
    if (o.truncate && *o.truncate < dump.size()) {
        dump.resize(*o.truncate);
    }
    return dump;
}

// ---- The pseudo-terminal ------------------------------------------------------------------

struct Terminal {
    int master = -1;
    int slave = -1; // held open so the line stays up while the host has it closed
    std::string path;
};

// Opens both ends and returns only on success; each failure ends the program with 1. The path is
// printed last, so a host that waits for it finds the line already raw.
Terminal openTerminal() {
    Terminal t;
    t.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (t.master < 0 || grantpt(t.master) != 0 || unlockpt(t.master) != 0) {
        std::perror("device-sim: pseudo-terminal");
        std::exit(1);
    }
    const char* name = ptsname(t.master);
    if (name == nullptr) {
        std::perror("device-sim: ptsname");
        std::exit(1);
    }
    t.path = name;
    // O_NOCTTY keeps this terminal from becoming the simulator's own controlling terminal.
    t.slave = ::open(name, O_RDWR | O_NOCTTY);
    termios tio{};
    // Raw before the first byte: a cooked terminal would turn CR LF into LF LF and echo.
    if (t.slave < 0 || tcgetattr(t.slave, &tio) != 0) {
        std::perror("device-sim: terminal settings");
        std::exit(1);
    }
    cfmakeraw(&tio);
    if (tcsetattr(t.slave, TCSANOW, &tio) != 0) {
        std::perror("device-sim: raw mode");
        std::exit(1);
    }
    // serve does everything in one thread, so neither a read nor a write may block it. When the
    // line is full, write fails and send leaves the bytes queued.
    fcntl(t.master, F_SETFL, fcntl(t.master, F_GETFL) | O_NONBLOCK);
    // The flush matters: a program reading this through a pipe would otherwise not see the path
    // while the simulator keeps running.
    std::cout << t.path << std::endl;
    return t;
}

// Both ends must go, since the slave held here would otherwise stay open. The reset to -1 keeps
// the old descriptor numbers, which the system may hand out again, from being used.
void closeTerminal(Terminal& t) {
    ::close(t.master);
    ::close(t.slave);
    t = {};
}

// ---- The device ---------------------------------------------------------------------------

struct Pending {
    // The earliest moment to send these bytes. Entries leave strictly in queue order and only the
    // front one's time is looked at, so they have to be pushed in order of time.
    Clock::time_point when;
    std::string bytes;
    // Marks what counts towards --drop-after; replies such as "OK" don't.
    bool dumpBytes = false;
};

class Device {
public:
    // The dump is made before the terminal is opened, so an unreadable dump file ends the program
    // before a path has been printed.
    explicit Device(Options o) : m_o(std::move(o)), m_dump(makeDump(m_o)), m_terminal(openTerminal()) {}

    // One loop does it all: received commands put timed entries into m_out, and send writes those
    // that are due. Nothing sleeps between chunks, so a new command is noticed even in the middle
    // of a dump.
    [[noreturn]] void serve() {
        for (;;) {
            pollfd fds{m_terminal.master, POLLIN, 0};
            if (!m_out.empty() && m_out.front().when <= Clock::now()) {
                fds.events |= POLLOUT;
            }
            const int ready = ::poll(&fds, 1, timeoutMs());
            if (ready > 0 && (fds.revents & POLLIN)) {
                receive();
            }
            // Called on each turn, also when poll merely timed out, because it is the clock that
            // makes an entry due.
            send();
        }
    }

private:
    int timeoutMs() const {
        if (m_out.empty()) {
            // Nothing is waiting to be sent, and an incoming command ends the poll early, so this
            // length doesn't delay an answer.
            return 1000;
        }
        const auto wait = std::chrono::duration_cast<milliseconds>(m_out.front().when - Clock::now()).count();
        // An overdue entry gives a negative wait, which poll would take as "wait for ever"; it
        // becomes 0 instead.
        return static_cast<int>(std::clamp<long long>(wait, 0, 1000));
    }

    void receive() {
        char buf[512];
        const ssize_t n = ::read(m_terminal.master, buf, sizeof buf);
        if (n <= 0) {
            return;
        }
        // A command can arrive in pieces, so input is collected until a line end: "LIN" stays here
        // until "K\r\n" completes it. One read may also bring several commands, which the loop
        // answers in turn.
        m_in.append(buf, static_cast<std::size_t>(n));
        for (std::size_t end = m_in.find('\n'); end != std::string::npos; end = m_in.find('\n')) {
            std::string command = m_in.substr(0, end);
            m_in.erase(0, end + 1);
            // The CR is optional, so a bare LF also ends a command.
            if (!command.empty() && command.back() == '\r') {
                command.pop_back();
            }
            answer(command);
        }
        if (m_in.size() > 4096) {
            m_in.clear(); // noise without line ends
        }
    }

    // Only queues the text; send writes it once its time has come. With --split, "OK" goes first
    // and the CR LF follows 300 ms later, and "ERR" replies are divided the same way.
    void reply(const std::string& text) {
        const auto now = Clock::now() + kReplyDelay;
        if (m_o.split && text.size() > 2) {
            m_out.push_back({now, text.substr(0, text.size() - 2)});
            m_out.push_back({now + kSplitGap, text.substr(text.size() - 2)});
        } else {
            m_out.push_back({now, text});
        }
    }

    // Commands have to match exactly, case included; others get no answer. With --silent they are
    // still read and taken off the input, but nothing is queued.
    void answer(const std::string& command) {
        if (m_o.silent) {
            return;
        }
        if (command == "LINK") {
            m_out.clear(); // a new download: whatever was still queued is stale
            reply(m_o.handshakeErr ? "ERR\r\n" : "OK\r\n");
        } else if (command == "GETR") {
            if (m_o.refuseGetr) {
                reply("ERR\r\n");
                return;
            }
            reply("OK\r\n");
            if (!m_o.noDump) {
                queueDump();
            }
        }
    }

    // Cuts the dump into timed chunks. A standard generated dump is 19647 bytes, so it makes 77
    // chunks, the last one due 760 ms after the first.
    void queueDump() {
        // With --split the dump has to wait for the second half of the "OK" queued just before;
        // without the added gap its first chunks would already be overdue when that half went out.
        auto when = Clock::now() + kReplyDelay + (m_o.split ? kSplitGap : milliseconds{0});
        // Unpaced, the dump is a single chunk. If it is empty the step is 0, but the loop below
        // then doesn't run at all.
        const std::size_t chunk = m_o.pace ? kChunkBytes : m_dump.size();
        for (std::size_t at = 0; at < m_dump.size(); at += chunk) {
            m_out.push_back({when, m_dump.substr(at, chunk), true});
            if (m_o.pace) {
                when += kChunkPeriod;
            }
        }
        // The count starts afresh for each dump, so --drop-after never adds up bytes from several
        // downloads.
        m_dumpSent = 0;
    }

    // Writes entries until one isn't due yet or the line takes no more. After a partial write the
    // rest stays at the front, so the order of bytes is kept.
    void send() {
        while (!m_out.empty() && m_out.front().when <= Clock::now()) {
            Pending& p = m_out.front();
            std::string_view bytes = p.bytes;
            if (p.dumpBytes && m_o.dropAfter && !m_dropped) {
                // How many dump bytes may still go out before the drop. With --drop-after 1000,
                // three chunks make 768, the fourth is cut to 232, and the next pass finds no room
                // and drops the line with 24 bytes of that chunk unsent.
                const std::size_t room = *m_o.dropAfter > m_dumpSent ? *m_o.dropAfter - m_dumpSent : 0;
                if (room == 0) {
                    dropLine();
                    // It has to return here: dropLine has emptied the queue, so p no longer refers
                    // to an entry.
                    return;
                }
                bytes = bytes.substr(0, room);
            }
            const ssize_t n = ::write(m_terminal.master, bytes.data(), bytes.size());
            if (n <= 0) {
                return; // the host is not reading yet; try again at the next turn
            }
            if (p.dumpBytes) {
                m_dumpSent += static_cast<std::size_t>(n);
            }
            p.bytes.erase(0, static_cast<std::size_t>(n));
            if (p.bytes.empty()) {
                m_out.pop_front();
            }
        }
    }

    // The cable is pulled: the host's end of the line goes away mid-dump. The device comes
    // back on a new terminal, whose path is the next line of output.
    void dropLine() {
        // Set once and never cleared, which is why later dumps are served whole.
        m_dropped = true;
        // The rest of the dump and any half-received command belong to the old line and mustn't
        // carry over to the new terminal.
        m_out.clear();
        m_in.clear();
        closeTerminal(m_terminal);
        m_terminal = openTerminal();
    }

    // The order of these first three members matters: they are initialised as declared, and m_dump
    // is built from m_o.
    Options m_o;
    // Made once, so each "GETR" sends the same bytes.
    std::string m_dump;
    Terminal m_terminal;
    std::string m_in;
    std::deque<Pending> m_out;
    std::size_t m_dumpSent = 0;
    bool m_dropped = false;
};

} // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    // Done before a Device exists, so no terminal is opened and standard output holds nothing but
    // the dump, with the corruption and truncation options applied.
    if (options.printDump) {
        std::cout << makeDump(options);
        return 0;
    }
    // After a drop the new path is printed, perhaps to a pipe whose reader has gone; by default
    // that signal would end the simulator.
    std::signal(SIGPIPE, SIG_IGN);
    Device device(options);
    device.serve();
}
