// Real elementary streams through CMpeg1Mux, read back by FFmpeg: ffprobe reads the system
// stream without complaint and `ffmpeg -c copy` gets every elementary stream back byte for byte.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/interop/elementary_scripts.h"
#include "tests/mpeg1/mpeg1_graph_support.h"
#include "tests/support/scoped_temp_dir.h"

// Passed to posix_spawnp so that the tools run with this process's environment.
extern char** environ;

namespace interop_test {
namespace {

using mpeg1_test::Bytes;

// Tries each directory of PATH in turn. Empty entries are skipped: "/usr/bin::/bin" tries
// /usr/bin/tool and /bin/tool. An unset PATH counts as an empty list and gives false.
bool OnPath(const std::string& tool) {
    const char* pszPath = std::getenv("PATH");
    std::stringstream dirs(pszPath != nullptr ? pszPath : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (!dir.empty() && ::access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
    }
    return false;
}

// Runs the tool with its arguments as given, no shell in between; its error output goes to
// stderrPath. The exit status, or -1 when it could not be run.
int RunTool(const std::vector<std::string>& args, const std::string& stderrPath) {
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which outlive the spawn; the cast is there
    // because argv takes char* without const.
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Truncated on opening, so the file holds the messages of this run alone.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int nError = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself; errno is not consulted.
    if (nError != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    // A tool ended by a signal has no exit status and also gives -1, so comparing with 0 covers
    // crashes too.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened reads as no bytes, so callers check the tool's exit status as well.
Bytes ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string& path) {
    const Bytes bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Joins the samples in script order; timing and sync flags play no part.
Bytes PayloadOf(const SourceScript& script) {
    Bytes payload;
    for (const SourceStep& step : script) {
        payload.insert(payload.end(), step.bytes.begin(), step.bytes.end());
    }
    return payload;
}

// One elementary stream of the round trip: which reader parses it, and how ffmpeg picks it out and
// writes it again.
struct Input {
    const char* pszFile;
    bool bVideo;
    // What `ffmpeg -c copy` extracts the stream into.
    const char* pszMap;
    const char* pszFormat;
};

class Mpeg1InteropTest : public mpeg1_test::Mpeg1GraphTest {
protected:
    // The tools are looked for before the base fixture is set up. FAIL and GTEST_SKIP both return
    // from here, so a missing tool leaves the graph unbuilt. With CI set to exactly "true" the
    // absence is a failure, so the test cannot drop out unnoticed there; elsewhere it is a skip.
    void SetUp() override {
        for (const char* pszTool : {"ffmpeg", "ffprobe"}) {
            if (OnPath(pszTool)) continue;
            const char* pszCi = std::getenv("CI");
            if (pszCi != nullptr && std::string(pszCi) == "true") {
                FAIL() << pszTool << " is missing; scripts/install-deps installs it";
            }
            GTEST_SKIP() << pszTool << " is missing; scripts/install-deps installs it";
        }
        mpeg1_test::Mpeg1GraphTest::SetUp();
    }
};

TEST_F(Mpeg1InteropTest, FfmpegReadsTheStreamAndCopiesEveryElementaryStreamBack) {
    const Input inputs[] = {
        {"testsrc-352x288-25fps.m1v", true, "0:v:0", "mpeg1video"},
        {"sine-48k-stereo-192k.mp2", false, "0:a:0", "mp2"},
        {"sine-44k1-stereo-128k.mp3", false, "0:a:1", "mp3"},
    };
    std::vector<ElementaryScript> scripts(std::size(inputs));
    // The order of this loop fixes the input numbers: source i is the one that BufferSize(i) and
    // scripts[i] refer to further down.
    for (size_t i = 0; i < std::size(inputs); ++i) {
        const std::string path = std::string(TARN_SAMPLES_DIR) + "/" + inputs[i].pszFile;
        std::string error;
        const HRESULT hr = inputs[i].bVideo ? ReadVideoScript(path, &scripts[i], &error)
                                            : ReadAudioScript(path, &scripts[i], &error);
        ASSERT_EQ(S_OK, hr) << error;
        // The parsers keep every byte of these files.
        ASSERT_EQ(scripts[i].fileBytes, PayloadOf(scripts[i].script)) << inputs[i].pszFile;
        // Four buffers, each as large as the parser's biggest piece, with alignment 1 and no
        // prefix.
        AddSource(scripts[i].mediaType, scripts[i].script,
                  ALLOCATOR_PROPERTIES{4, scripts[i].cbBuffer, 1, 0});
    }
    const Bytes stream = RunToEnd();

    // Video first in the input order, then the audio streams, numbered within their kind.
    EXPECT_TRUE(mpeg1_test::StreamKeepsRules(
        stream, {mpeg1_test::ExpectFromScript(0xE0, BufferSize(0), scripts[0].script),
                 mpeg1_test::ExpectFromScript(0xC0, BufferSize(1), scripts[1].script),
                 mpeg1_test::ExpectFromScript(0xC1, BufferSize(2), scripts[2].script)}));

    tarn::testing::ScopedTempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string muxed = dir.Path() + "/muxed.mpg";
    {
        // The enclosing block closes the file, and so flushes it, before ffprobe opens it by name.
        std::ofstream file(muxed, std::ios::binary);
        file.write(reinterpret_cast<const char*>(stream.data()),
                   static_cast<std::streamsize>(stream.size()));
        ASSERT_TRUE(file.good());
    }

    const std::string probeErrors = dir.Path() + "/ffprobe.txt";
    // At level "error" ffprobe prints nothing for a stream it accepts, so both the zero status and
    // the empty error file are needed to call it free of complaints.
    EXPECT_EQ(0, RunTool({"ffprobe", "-v", "error", "-show_streams", "-show_format", muxed},
                         probeErrors));
    EXPECT_EQ("", ReadText(probeErrors));

    for (size_t i = 0; i < std::size(inputs); ++i) {
        const std::string extracted = dir.Path() + "/extracted-" + inputs[i].pszFile;
        const std::string errors = extracted + ".txt";
        // The mp3 writer would otherwise add a Xing frame and an ID3v2 tag of its own, and the
        // result could not match the source file. The explicit format keeps ffmpeg from choosing
        // one by the file's extension.
        ASSERT_EQ(0, RunTool({"ffmpeg", "-nostdin", "-v", "error", "-i", muxed, "-map",
                              inputs[i].pszMap, "-c", "copy", "-f", inputs[i].pszFormat,
                              "-write_xing", "0", "-id3v2_version", "0", extracted},
                             errors))
            << ReadText(errors);
        // Compared inside EXPECT_TRUE so that a mismatch prints the file name and not two long
        // byte dumps.
        EXPECT_TRUE(ReadBytes(extracted) == scripts[i].fileBytes)
            << inputs[i].pszFile << " differs after the round trip";
    }
}

}  // namespace
}  // namespace interop_test
