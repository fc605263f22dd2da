#include "apps/systemstream/system_stream_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/win32/error_codes.h"
#include "tests/systemstream/stream_builder.h"

namespace {

// A temporary file holding the given bytes, removed when the test ends.
class CTempStreamFile {
public:
    explicit CTempStreamFile(const Bytes& bytes) {
        const char* pszDir = std::getenv("TMPDIR");
        m_path = std::string(pszDir && *pszDir ? pszDir : "/tmp") + "/tarn_stream_XXXXXX";
        const int fd = mkstemp(m_path.data());
        EXPECT_GE(fd, 0);
        if (fd >= 0) {
            EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
            close(fd);
        }
    }
    ~CTempStreamFile() { unlink(m_path.c_str()); }
    const char* Path() const { return m_path.c_str(); }

private:
    std::string m_path;
};

TEST(SystemStreamFile, ParsesMappedFile) {
    CStreamBuilder b;
    b.Pack(0).SystemHeader(1, 0, {{0xC0, 0, 32}});
    b.Packet({.bStreamId = 0xC0, .payload = {1, 2, 3}, .llPts = 0}).EndCode();
    CTempStreamFile file(b.Data());
    SYSTEM_STREAM_REPORT report;
    ASSERT_EQ(ParseSystemStreamFile(file.Path(), {}, &report), S_OK);
    EXPECT_TRUE(report.IsValid());
    EXPECT_EQ(report.cbStream, b.Data().size());
    ASSERT_NE(report.FindStream(0xC0), nullptr);
    EXPECT_EQ(report.FindStream(0xC0)->payload, (Bytes{1, 2, 3}));
}

TEST(SystemStreamFile, EmptyFileIsAnEmptyStream) {
    CTempStreamFile file({});
    SYSTEM_STREAM_REPORT report;
    ASSERT_EQ(ParseSystemStreamFile(file.Path(), {}, &report), S_OK);
    ASSERT_EQ(report.violations.size(), 1u);
    EXPECT_EQ(report.violations[0].llOffset, 0u);
}

TEST(SystemStreamFile, FailuresToOpen) {
    SYSTEM_STREAM_REPORT report;
    EXPECT_EQ(ParseSystemStreamFile("/nonexistent/tarn/stream.mpg", {}, &report),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(ParseSystemStreamFile("/", {}, &report), E_INVALIDARG);
    EXPECT_EQ(ParseSystemStreamFile(nullptr, {}, &report), E_POINTER);
}

}  // namespace
