#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ortane {

struct Stackframe {
    std::string sourceFile;
    int lineNo = 0;  // 0 when the location gives none

    bool operator==(const Stackframe&) const = default;
};

// A call stack in text form, one frame a line ("#<n> <member> (<location>)"), formatted
// compactly as "<file>:<line>" lines.
class StackTraceNJ {
public:
    // `skipFrames` leading lines are ignored, whatever they hold.
    explicit StackTraceNJ(std::string stackTrace, int skipFrames = 0);

    // The stack of the caller of capture(): its frame is #0, before `skipFrames`.
    static StackTraceNJ capture(int skipFrames = 0);

    const std::string& stackTrace() const { return stackTrace_; }
    const std::vector<Stackframe>& frames() const;

    // The first `methodCount` frames, one "<file>:<line>" a line; nullopt without any frame.
    std::optional<std::string> formatStackTrace(int methodCount = 10) const;

    // formatStackTrace(), or the stack's own text when it has no frame.
    std::string toString() const;

private:
    std::vector<Stackframe> extractFrames() const;

    std::string stackTrace_;
    int skipFrames_ = 0;
    mutable std::optional<std::vector<Stackframe>> frames_;
};

}  // namespace ortane
