/*
 * Writes built streams to a real file and reads them back by path through ParseSystemStreamFile.
 * The cases separate two kinds of outcome: a file that can be read returns S_OK, with what is
 * wrong in its content listed in the report, while a path that cannot be read as a stream returns
 * an error code.
 */
#include "systemstream/system_stream_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/win32/error_codes.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/systemstream/stream_builder.h"

namespace {

// A temporary file holding the given bytes, removed when the test ends.
class CTempStreamFile {
public:
    explicit CTempStreamFile(const Bytes& bytes) {
        EXPECT_FALSE(m_Dir.Path().empty());
        std::ofstream file(m_Path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        EXPECT_TRUE(file.good()) << m_Path;
    }
    const char* Path() const { return m_Path.c_str(); }

private:
    const tarn::testing::ScopedTempDir m_Dir{tarn::testing::TmpDirUse::LeaveTmpDir};
    // Initialised from m_Dir, so it must stay declared after it.
    const std::string m_Path = m_Dir.Path() + "/stream.mpg";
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
    // An empty file is no failure to read: the call succeeds and the missing content is a
    // violation at offset 0.
    ASSERT_EQ(ParseSystemStreamFile(file.Path(), {}, &report), S_OK);
    ASSERT_EQ(report.violations.size(), 1u);
    EXPECT_EQ(report.violations[0].llOffset, 0u);
}

TEST(SystemStreamFile, FailuresToOpen) {
    SYSTEM_STREAM_REPORT report;
    EXPECT_EQ(ParseSystemStreamFile("/nonexistent/tarn/stream.mpg", {}, &report),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // A directory exists but holds no stream, so it gets another code than a missing file.
    EXPECT_EQ(ParseSystemStreamFile("/", {}, &report), E_INVALIDARG);
    EXPECT_EQ(ParseSystemStreamFile(nullptr, {}, &report), E_POINTER);
}

}  // namespace
