// MPEG-1 video parser: every input byte is delivered, skipped or cut; every sample is one picture
// that begins at a start code with a time after the previous GOPs'; the same pictures come out
// whether the input arrives at once or in pipe-sized pieces through a small window, and so does
// the verdict on a last picture cut short; and a
// stream that detection calls video is refused only for what video detection cannot see.
#include <cstring>

#include "muxing/parsers/mpeg1_video_parser.h"
#include "muxing/parsers/stream_detection.h"
#include "tests/fuzz/parser_run.h"

namespace {

using tarn::fuzz::CPieceByteSource;
using tarn::fuzz::ParserRun;
using tarn::fuzz::RunParser;
using namespace tarn::tarnmux;

constexpr size_t kSmallWindow = 16384;

void CheckFinished(const CMpeg1VideoParser& parser, const ParserRun& run, const BYTE* pData,
                   size_t cbData) {
    FUZZ_CHECK(parser.SkippedBytes() + run.cbDelivered + parser.CutBytes() ==
               static_cast<LONGLONG>(cbData));
    FUZZ_CHECK(parser.PictureCount() == run.samples.size());
    REFERENCE_TIME rtLatest = 0;
    LONGLONG llNext = parser.SkippedBytes();
    bool bAfterSequenceEnd = false;
    for (const auto& sample : run.samples) {
        // Pictures lie back to back from the first sequence header on. Each begins at a start
        // code, except that bytes behind a sequence end code go with the next picture.
        FUZZ_CHECK(sample.llOffset == llNext);
        FUZZ_CHECK(sample.bytes.size() >= 4);
        FUZZ_CHECK(bAfterSequenceEnd ||
                   (sample.bytes[0] == 0 && sample.bytes[1] == 0 && sample.bytes[2] == 1));
        const BYTE* pTail = sample.bytes.data() + sample.bytes.size() - 4;
        bAfterSequenceEnd =
            pTail[0] == 0 && pTail[1] == 0 && pTail[2] == 1 && pTail[3] == kSequenceEndCode;
        llNext += static_cast<LONGLONG>(sample.bytes.size());
        rtLatest = std::max(rtLatest, sample.rtStop);
    }
    FUZZ_CHECK(parser.Duration() == rtLatest);
    if (!run.samples.empty()) {
        FUZZ_CHECK(pData[parser.SkippedBytes() + 3] == kSequenceHeaderCode);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const BYTE* pData, size_t cbData) {
    CMemoryByteSource whole(pData, cbData);
    CMpeg1VideoParser wholeParser(&whole);
    const ParserRun wholeRun = RunParser(wholeParser, pData, cbData, 65536);
    if (wholeRun.hrEnd == S_FALSE) {
        CheckFinished(wholeParser, wholeRun, pData, cbData);
    }

    CPieceByteSource pieces(pData, cbData);
    CMpeg1VideoParser pieceParser(&pieces, kSmallWindow);
    const ParserRun pieceRun =
        RunParser(pieceParser, pData, cbData, tarn::fuzz::SmallBufferFor(pData, cbData));
    if (pieceRun.hrEnd == S_FALSE) {
        CheckFinished(pieceParser, pieceRun, pData, cbData);
        // A window that holds all of the input sees at least what a small one sees.
        FUZZ_CHECK(wholeRun.hrEnd == S_FALSE);
        FUZZ_CHECK(pieceRun.samples == wholeRun.samples);
        FUZZ_CHECK(pieceParser.SkippedBytes() == wholeParser.SkippedBytes());
        FUZZ_CHECK(pieceParser.CutBytes() == wholeParser.CutBytes());
        // The last picture's walk sees the same slice, however its bytes were handed out; a
        // small window may leave a header's fields out of view and say nothing, never else.
        FUZZ_CHECK(!pieceParser.LastPictureCut() ||
                   pieceParser.LastPictureCut() == wholeParser.LastPictureCut());
    }

    if (DetectStreamKind(pData, cbData, true) == StreamKind::Mpeg1Video &&
        FAILED(wholeRun.hrOpen)) {
        // Detection reads the sequence header; only its frame rate or an MPEG-2 extension
        // behind it can still make the parser refuse the stream.
        FUZZ_CHECK(wholeRun.hrOpen == VFW_E_UNSUPPORTED_STREAM ||
                   std::strstr(wholeParser.Error().Text(), "reserved frame rate") != nullptr);
    }
    return 0;
}
