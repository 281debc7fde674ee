// libFuzzer target: arbitrary command lines through ising-batch's option parser and
// the opening of its output file (with --resume, the reading of what an earlier run
// left), all inside a scratch folder made afresh for every input. Any crash,
// sanitizer report, exception other than a refusal, or refusal that does not name
// its option stops the run.
//
// Input layout: byte 0 holds flags: bit 0 leaves an earlier run's temporary of
// out.csv behind (section 2 its rows, section 3 its run record), bit 1 puts
// section 3 where a shard's record of out.csv goes, bit 2 commits the file. The
// rest is split at 0x1E bytes into up to three sections; section 1 is split at
// 0x1F bytes into the arguments. Every --output value is taken as a path inside
// the scratch folder, its ".." parts renamed.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/cli/CommandLine.h"
#include "batch/files/AtomicFile.h"
#include "batch/files/RunRecord.h"
#include "batch/run/Report.h"
#include "batch/run/Resume.h"
#include "batch/run/RunOptions.h"
#include "core/Failure.h"

namespace {

namespace fs = std::filesystem;
using namespace ising::batch;
using run::RunOptions;

[[noreturn]] void reject(const std::string& what, const std::vector<std::string>& arguments) {
    std::fprintf(stderr, "undocumented behaviour: %s\n  arguments:", what.c_str());
    for (const auto& argument : arguments) std::fprintf(stderr, " '%s'", argument.c_str());
    std::fprintf(stderr, "\n");
    std::abort();
}

// Made afresh for every input and removed after it (libFuzzer ends without
// running exit handlers).
const fs::path& scratch() {
    static const fs::path folder = fs::temp_directory_path() / ("ising-batch-fuzz-" + std::to_string(::getpid()));
    return folder;
}

// The scratch folder, filled with what an output path may meet.
void prepareScratch() {
    fs::remove_all(scratch());
    fs::create_directories(scratch());
    const fs::path& s = scratch();
    std::ofstream(s / "existing.csv") << "old\n";
    std::ofstream(s / "private.csv") << "old\n";
    fs::permissions(s / "private.csv", fs::perms(0600));
    std::ofstream(s / "readonly.csv") << "old\n";
    fs::permissions(s / "readonly.csv", fs::perms(0444));
    fs::create_directory(s / "dir");
    ::mkfifo((s / "fifo").c_str(), 0644);
    fs::create_symlink("existing.csv", s / "link.csv");
    fs::create_symlink("dir/new.csv", s / "dangling.csv");
    fs::create_symlink("nowhere/new.csv", s / "broken.csv");
    fs::create_symlink("loop", s / "loop");
    fs::create_symlink("fifo", s / "fifo.csv");
}

// A path inside the scratch folder.
std::string confined(const std::string& value) {
    if (value == "-" || value.empty()) return value;
    std::string path;
    std::size_t start = value.find_first_not_of('/');
    while (start != std::string::npos && start <= value.size()) {
        const auto end = std::min(value.find('/', start), value.size());
        const std::string part = value.substr(start, end - start);
        path += (path.empty() ? "" : "/") + (part == ".." ? std::string("__") : part);
        start = end + 1;
        if (end == value.size()) break;
    }
    return (scratch() / (path.empty() ? "_" : path)).string();
}

std::vector<std::string> confinedArguments(std::vector<std::string> arguments) {
    for (std::size_t k = 0; k < arguments.size(); ++k) {
        if (arguments[k] == "--output" && k + 1 < arguments.size())
            arguments[k + 1] = confined(arguments[k + 1]);
        else if (arguments[k].rfind("--output=", 0) == 0)
            arguments[k] = "--output=" + confined(arguments[k].substr(9));
    }
    return arguments;
}

// what() is a C string: a text holding a NUL is seen up to it.
std::string visible(const std::string& text) { return std::string(text.c_str()); }

// A refusal names the option it refuses: it starts with an option given, says
// which given argument is unknown or unexpected, or names the option missing.
bool namesAnOption(const std::string& message, const std::vector<std::string>& arguments) {
    if (message.find(" is needed: give --") != std::string::npos) return true;
    for (const std::string& argument : arguments) {
        // An unknown option may carry a hint: "(did you mean --size?)".
        const std::string unknown = visible("unknown option '" + argument + "'");
        if (message == unknown || (message.rfind(unknown + " (did you mean --", 0) == 0 && message.back() == ')') ||
            message == visible("unexpected argument '" + argument + "'"))
            return true;
        const std::string name = argument.substr(0, argument.find('='));
        if (name.size() > 2 && name.rfind("--", 0) == 0 && message.rfind(name, 0) == 0 &&
            (message.size() == name.size() || message[name.size()] == ' ' || message[name.size()] == ':'))
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ising::batch;
    if (size < 1) return 0;
    const std::uint8_t flags = data[0];
    std::vector<std::string> sections(1);
    for (std::size_t k = 1; k < size; ++k) {
        if (data[k] == 0x1E && sections.size() < 3)
            sections.emplace_back();
        else
            sections.back() += static_cast<char>(data[k]);
    }
    sections.resize(3);
    std::vector<std::string> arguments(1);
    for (const char c : sections[0]) {
        if (c == '\x1f')
            arguments.emplace_back();
        else
            arguments.back() += c;
    }
    if (sections[0].empty()) arguments.clear();
    arguments = confinedArguments(arguments);

    prepareScratch();
    if (flags & 1) {
        std::ofstream(scratch() / ".out.csv.partial", std::ios::binary) << sections[1];
        std::ofstream(scratch() / ".out.csv.partial.run", std::ios::binary) << sections[2];
    }
    if (flags & 2) std::ofstream(scratch() / "out.csv.run", std::ios::binary) << sections[2];

    struct Cleanup {
        ~Cleanup() { fs::remove_all(scratch()); }
    } cleanup;
    try {
        RunOptions options = run::parseRunOptions(arguments);
        if (options.help || !options.output) return 0;
        run::resolveLeftovers(options);
        const run::Report report(options);
        std::optional<files::AtomicOutputFile> file;
        const std::size_t lines = run::openOutput(options, report, file);
        if (flags & 4) {
            if (lines == 0) file->write(report.header());
            file->commit(options.shard ? files::recordTail(lines > 0 ? lines - 1 : 0, file->digest()) : "");
        }
    } catch (const cli::UsageError& refusal) {
        if (!namesAnOption(refusal.what(), arguments))
            reject(std::string("a refusal that names no option given: ") + refusal.what(), arguments);
    } catch (const ising::Failure& failure) {
        reject(std::string("a conversion failure that escaped: ") + failure.what(), arguments);
    } catch (const std::runtime_error&) {
        // A file the run cannot read or write: exit status 1, no refusal.
    } catch (const std::exception& failure) {
        reject(std::string("an exception that is no refusal: ") + failure.what(), arguments);
    }
    return 0;
}
