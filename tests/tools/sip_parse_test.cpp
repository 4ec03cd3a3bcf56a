/*
 * Runs the program named by SIP_PARSE_PROGRAM on real files and compares what it prints with the
 * exact expected text. The fixture gives each test its own directory; a message is written there
 * and its path goes on the command line, then comes back in the output. A message the parser
 * rejects is a normal result with exit status zero, while a file that cannot be read makes the
 * status nonzero.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/tool_run.h"

namespace {

namespace fs = std::filesystem;

using nembra::testing::ToolRun;

ToolRun runTool(const std::string& arguments) {
    return nembra::testing::runTool(SIP_PARSE_PROGRAM, arguments);
}

class SipParseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps parallel test processes apart and the test name keeps the tests of
        // one process apart, so TearDown can remove the whole directory.
        dir_ = fs::path(::testing::TempDir()) /
               ("sip_parse_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& bytes) {
        fs::path path = dir_ / name;
        // Binary mode keeps CRLF and bare LF as given. The temporary stream closes at the end of
        // this statement, so its buffer is flushed before the tool reads the file.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    fs::path dir_;
};

const std::string kOptions =
    "OPTIONS sip:pbx.example.net SIP/2.0\r\n"
    "Via: SIP/2.0/WSS h.invalid;branch=z9hG4bK1\r\n"
    "From: <sip:a@pbx.example.net>;tag=1\r\n"
    "To: <sip:b@pbx.example.net>\r\n"
    "Call-ID: c1\r\n"
    "CSeq: 1 OPTIONS\r\n"
    "Content-Length: 0\r\n\r\n";

TEST_F(SipParseTest, PrintsOneLinePerFile) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string line;
    };
    std::string lf_only = kOptions;
    // Each pass drops the CR of the first CRLF left and keeps its LF, so that pair cannot match
    // again and the loop ends when none remain.
    for (std::size_t at; (at = lf_only.find("\r\n")) != std::string::npos;) {
        lf_only.erase(at, 1);
    }
    const std::vector<Case> cases = {
        {"options.sip", kOptions, "ok REQUEST OPTIONS"},
        {"lf_only.sip", lf_only, "ok REQUEST OPTIONS"},
        {"ringing.sip",
         "SIP/2.0 180 Ringing\r\nVia: SIP/2.0/WSS h;branch=z9hG4bK2\r\nCSeq: 1 INVITE\r\n"
         "Content-Length: 0\r\n\r\n",
         "ok RESPONSE 180"},
        {"first_line.sip", "HELLO\r\n\r\n",
         "rejected error parsing first line of SIP message: \"HELLO\""},
        {"cseq.sip", "BYE sip:b@h SIP/2.0\r\nCSeq: 1BYE\r\n\r\n",
         "rejected error parsing header \"CSeq\""},
        {"unterminated.sip", "SIP/2.0 200 OK\r\nCall-ID: x\r\n", "rejected malformed message"},
        {"empty.sip", "", "rejected no CRLF found, not a SIP message"},
    };
    // Arguments and expected lines grow together, so the output must follow the order of the
    // arguments.
    std::string arguments;
    std::string expected;
    for (const Case& c : cases) {
        std::string path = write(c.name, c.bytes);
        arguments += " " + path;
        expected += path + ": " + c.line + "\n";
    }
    ToolRun run = runTool(arguments);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, expected);
}

TEST_F(SipParseTest, JsonHoldsTheFirstLineAndEveryHeaderInOrder) {
    std::string path = write("options.sip", kOptions + "");
    ToolRun run = runTool("--json " + path);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output,
              "{\"file\":\"" + path +
                  "\",\"result\":\"ok\",\"type\":\"REQUEST\",\"method\":\"OPTIONS\","
                  "\"request_uri\":\"sip:pbx.example.net\",\"headers\":["
                  "{\"name\":\"Via\",\"value\":\"SIP/2.0/WSS h.invalid;branch=z9hG4bK1\"},"
                  "{\"name\":\"From\",\"value\":\"<sip:a@pbx.example.net>;tag=1\"},"
                  "{\"name\":\"To\",\"value\":\"<sip:b@pbx.example.net>\"},"
                  "{\"name\":\"Call-ID\",\"value\":\"c1\"},"
                  "{\"name\":\"CSeq\",\"value\":\"1 OPTIONS\"},"
                  "{\"name\":\"Content-Length\",\"value\":\"0\"}],\"body_length\":0}\n");

    // The reason quotes the refused line as it stands; JSON then escapes each quote once, the
    // outer pair and those around OK alike.
    std::string bad = write("bad.sip", "SIP/2.0 2000 \"OK\"\r\n\r\n");
    EXPECT_EQ(runTool("--json " + bad).output,
              "{\"file\":\"" + bad +
                  "\",\"result\":\"rejected\",\"reason\":\"error parsing first line of SIP "
                  "message: \\\"SIP/2.0 2000 \\\"OK\\\"\\\"\"}\n");
}

TEST_F(SipParseTest, AnUnreadableFileIsAnError) {
    std::string good = write("options.sip", kOptions);
    // The good file must still get its line although the run fails; the missing one adds nothing
    // to the captured output.
    ToolRun run = runTool(good + " " + (dir_ / "missing.sip").string());
    EXPECT_EQ(run.output, good + ": ok REQUEST OPTIONS\n");
    EXPECT_NE(run.exit_code, 0);
}

}  // namespace
