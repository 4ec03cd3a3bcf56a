/*
 * Starts the real sip-phone program and checks its exit status and captured output. The statuses
 * seen are 0 for help, 1 for an unusable password file, 2 for a refused command line and 3 for a
 * run that reached its time limit.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tools/tool_run.h"

namespace {

using nembra::testing::runTool;
using nembra::testing::ToolRun;

ToolRun runPhone(const std::string& arguments) {
    return runTool(SIP_PHONE_PROGRAM, arguments);
}

// Holds no password, so that each run can add the source it tests; without one the line would be
// refused.
const std::string kAccount = "--ws wss://127.0.0.1:9 --user alice ";

TEST(SipPhoneProgramTest, ExitStatusSaysHowTheRunEnded) {
    EXPECT_EQ(runPhone("--help").exit_code, 0);
    EXPECT_NE(runPhone("--help").output.find("usage: sip-phone"), std::string::npos);

    const ToolRun refused = runPhone(kAccount + "--password pw --call");
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.output, "");  // the reason goes to standard error

    // Nothing listens on port 9: the run ends at its time limit and says why.
    const ToolRun run = runPhone(kAccount + "--password s3cret-pw --timeout 0.5");
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_NE(run.output.find("{\"event\":\"error\",\"elapsed_ms\":"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("\"message\":\"Timed out after 0.5 s before the registration "
                              "succeeded; the last connection failed: "),
              std::string::npos)
        << run.output;
    // The quotes are part of the search, so it looks for the event's name and not for the word
    // inside a message.
    EXPECT_EQ(run.output.find("\"registered\""), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("s3cret-pw"), std::string::npos)
        << "the password must not be printed";
}

TEST(SipPhoneProgramTest, PasswordFileMustHoldAPassword) {
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("sip_phone_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string empty = (dir / "empty").string();
    // A lone line break makes a file that exists but holds no password. The temporary stream
    // closes at once, so the content is written before the program starts.
    std::ofstream(empty) << "\n";

    // An empty password and a missing file must end alike, with a message that names the file.
    for (const std::string& file : {empty, (dir / "missing").string()}) {
        SCOPED_TRACE(file);
        const ToolRun run = runPhone(kAccount + "--password-file " + file);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.output.find("The password file " + file), std::string::npos) << run.output;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
