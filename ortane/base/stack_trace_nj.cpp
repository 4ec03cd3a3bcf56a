/*
 * Captures the current call stack as text and parses such text back into file and line pairs. Both
 * ways of making a StackTraceNJ end in the same stored text, so captured and supplied stacks go
 * through one parser. Parsing waits until frames() is first called, and formatStackTrace and
 * toString work from its stored result.
 */
#include "ortane/base/stack_trace_nj.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string_view>

namespace ortane {

namespace {

constexpr int kMaxCapturedFrames = 64;

// "#<n>", white space, the member, a blank and the location in parentheses.
const std::regex& frameLinePattern() {
    // The location may hold no white space, and the greedy member group lets parentheses inside a
    // member, as in "run(int)", stay part of it.
    static const std::regex pattern(R"(#[0-9]+[\s]+(.+) \(([^\s]+)\))");
    return pattern;
}

// A location: path, optional line, optional column.
const std::regex& sourceLocationPattern() {
    // The path group is lazy so that trailing numbers go to the other groups: "src/a.cpp:12:5"
    // gives "src/a.cpp", 12 and 5, while "app+0x1f" is all path.
    static const std::regex pattern(R"(^(.*?)(?::(\d+))?(?::(\d+))?$)");
    return pattern;
}

std::string cleanPath(std::string path) {
    for (std::string_view scheme : {"file://", "file:"}) {
        if (path.starts_with(scheme)) {
            path.erase(0, scheme.size());
            break;
        }
    }
    return path;
}

int parseLineNumber(const std::ssub_match& group) {
    if (!group.matched) {
        return 0;
    }
    int value = 0;
    const std::string text = group.str();
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too large for int gives 0, the same as a missing one.
    return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

std::string_view lastPathComponent(std::string_view path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string demangled(const char* symbol) {
    if (symbol == nullptr) {
        return "<unknown>";
    }
    int status = 0;
    // __cxa_demangle allocates the name with malloc, hence std::free. It fails for plain C names
    // such as "main", which are then returned as they are.
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(symbol, nullptr, nullptr, &status), &std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(symbol);
}

// One frame in the "#<n> <member> (<module>+0x<offset>)" form; the module offset is what
// addr2line takes.
std::string describeFrame(int index, void* address) {
    Dl_info info{};
    std::string module = "<unknown>";
    std::string symbol = "<unknown>";
    std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(address);
    if (dladdr(address, &info) != 0) {
        if (info.dli_fname != nullptr && info.dli_fname[0] != '\0') {
            module = info.dli_fname;
        }
        symbol = demangled(info.dli_sname);
        // Subtracting the load address makes the offset independent of where the module was
        // mapped. If dladdr finds no module, the absolute address stays.
        offset -= reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    }
    // Room for "0x", two digits for each address byte and the terminating zero.
    char hex[2 + 2 * sizeof(std::uintptr_t) + 1];
    std::snprintf(hex, sizeof hex, "0x%zx", static_cast<std::size_t>(offset));
    return "#" + std::to_string(index) + "      " + symbol + " (" + module + "+" + hex + ")";
}

}  // namespace

StackTraceNJ::StackTraceNJ(std::string stackTrace, int skipFrames)
    : stackTrace_(std::move(stackTrace)), skipFrames_(skipFrames) {}

// Must not be inlined: the loop drops the first address as its own frame, and without a frame of
// its own it would drop the caller's instead.
[[gnu::noinline]] StackTraceNJ StackTraceNJ::capture(int skipFrames) {
    void* addresses[kMaxCapturedFrames];
    const int count = backtrace(addresses, kMaxCapturedFrames);
    std::string text;
    // Address 0 is this function itself; the caller becomes frame #0.
    for (int i = 1; i < count; ++i) {
        text += describeFrame(i - 1, addresses[i]);
        text += '\n';
    }
    return StackTraceNJ(std::move(text), skipFrames);
}

const std::vector<Stackframe>& StackTraceNJ::frames() const {
    if (!frames_) {
        // The text is parsed once, and later calls return a reference to the same vector, which
        // belongs to this object.
        frames_ = extractFrames();
    }
    return *frames_;
}

std::vector<Stackframe> StackTraceNJ::extractFrames() const {
    std::vector<Stackframe> frames;
    std::string_view rest = stackTrace_;
    int lineIndex = 0;
    while (!rest.empty()) {
        const auto newline = rest.find('\n');
        const std::string line(rest.substr(0, newline));
        rest = newline == std::string_view::npos ? std::string_view{} : rest.substr(newline + 1);
        if (lineIndex++ < skipFrames_) {
            continue;
        }
        std::smatch frameMatch;
        // The match has to begin at the start of the line but may end before its end. Lines of
        // another form, such as a heading, yield no frame.
        if (!std::regex_search(line, frameMatch, frameLinePattern(),
                               std::regex_constants::match_continuous)) {
            continue;
        }
        const std::string location = frameMatch[2].str();
        std::smatch locationMatch;
        if (!std::regex_match(location, locationMatch, sourceLocationPattern())) {
            continue;
        }
        frames.push_back(
            Stackframe{cleanPath(locationMatch[1].str()), parseLineNumber(locationMatch[2])});
    }
    return frames;
}

std::optional<std::string> StackTraceNJ::formatStackTrace(int methodCount) const {
    const std::vector<Stackframe>& all = frames();
    if (all.empty()) {
        return std::nullopt;
    }
    std::string text;
    // A negative count is taken as 0, which gives an empty text rather than nullopt when there are
    // frames.
    const std::size_t shown = std::min<std::size_t>(all.size(), std::max(methodCount, 0));
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) {
            text += '\n';
        }
        text += lastPathComponent(all[i].sourceFile);
        text += ':';
        text += std::to_string(all[i].lineNo);
    }
    return text;
}

std::string StackTraceNJ::toString() const {
    // The fallback is the whole stored text, including lines that skipFrames_ leaves out of the
    // frames.
    return formatStackTrace().value_or(stackTrace_);
}

}  // namespace ortane
