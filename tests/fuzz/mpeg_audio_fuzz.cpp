// MPEG audio parser: every input byte is delivered, skipped, cut, counted as a tag or is the
// encoder's header frame left out; every sample is one whole frame of the first frame's stream,
// timed by the samples before it; the same frames come out whether the input arrives at once or
// in pipe-sized pieces through the smallest window; and a stream that detection calls audio
// opens unless it is free-format.
#include "muxing/parsers/id3_tags.h"
#include "muxing/parsers/mpeg_audio_parser.h"
#include "muxing/parsers/stream_detection.h"
#include "tests/fuzz/parser_run.h"

namespace {

using tarn::fuzz::CPieceByteSource;
using tarn::fuzz::ParserRun;
using tarn::fuzz::RunParser;
using namespace tarn::tarnmux;

void CheckFinished(const CMpegAudioParser& parser, const ParserRun& run, size_t cbData) {
    const LONGLONG cbHeaderFrame = static_cast<LONGLONG>(parser.EncoderHeader().cbFrame);
    FUZZ_CHECK(parser.SkippedBytes() + run.cbDelivered + parser.CutBytes() + parser.TagBytes() +
                   cbHeaderFrame ==
               static_cast<LONGLONG>(cbData));
    FUZZ_CHECK(parser.FrameCount() == run.samples.size());
    const MpegAudioHeader& stream = parser.Format().header;
    REFERENCE_TIME rtNext = 0;
    for (const auto& frame : run.samples) {
        MpegAudioHeader header;
        FUZZ_CHECK(frame.bytes.size() >= kAudioHeaderBytes);
        FUZZ_CHECK(ParseAudioHeader(frame.bytes.data(), &header));
        FUZZ_CHECK(!header.FreeFormat() && header.SameStream(stream));
        FUZZ_CHECK(frame.bytes.size() == header.cbFrame);
        FUZZ_CHECK(frame.bSyncPoint);
        FUZZ_CHECK(frame.rtStart == rtNext);
        rtNext = frame.rtStop;
    }
    FUZZ_CHECK(parser.Duration() == rtNext);
}

// The header detection judges: the first one after any leading ID3v2 tags.
const BYTE* FirstHeader(const BYTE* pData, size_t cbData) {
    size_t i = 0;
    while (cbData - i >= kId3v2HeaderBytes) {
        const LONGLONG llTag = Id3v2TagLength(pData + i);
        if (llTag == 0 || static_cast<ULONGLONG>(llTag) >= cbData - i) {
            break;
        }
        i += static_cast<size_t>(llTag);
    }
    return cbData - i >= kAudioHeaderBytes ? pData + i : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const BYTE* pData, size_t cbData) {
    CMemoryByteSource whole(pData, cbData);
    CMpegAudioParser wholeParser(&whole);
    const ParserRun wholeRun = RunParser(wholeParser, pData, cbData, 4096);
    if (wholeRun.hrEnd == S_FALSE) {
        CheckFinished(wholeParser, wholeRun, cbData);
    }

    CPieceByteSource pieces(pData, cbData);
    CMpegAudioParser pieceParser(&pieces, CMpegAudioParser::kLookahead);
    const ParserRun pieceRun =
        RunParser(pieceParser, pData, cbData, tarn::fuzz::SmallBufferFor(pData, cbData));
    if (pieceRun.hrEnd == S_FALSE) {
        CheckFinished(pieceParser, pieceRun, cbData);
    }
    if (pieceRun.hrEnd == S_FALSE && wholeRun.hrEnd == S_FALSE) {
        FUZZ_CHECK(pieceRun.samples == wholeRun.samples);
        FUZZ_CHECK(pieceParser.SkippedBytes() == wholeParser.SkippedBytes());
        FUZZ_CHECK(pieceParser.CutBytes() == wholeParser.CutBytes());
        FUZZ_CHECK(pieceParser.TagBytes() == wholeParser.TagBytes());
        FUZZ_CHECK(pieceParser.EncoderHeader().cbFrame == wholeParser.EncoderHeader().cbFrame);
    }

    if (DetectStreamKind(pData, cbData, true) == StreamKind::MpegAudio) {
        const BYTE* pHeader = FirstHeader(pData, cbData);
        MpegAudioHeader header;
        const bool bFreeFormat =
            pHeader != nullptr && ParseAudioHeader(pHeader, &header) && header.FreeFormat();
        FUZZ_CHECK(bFreeFormat ? wholeRun.hrOpen == VFW_E_UNSUPPORTED_STREAM
                               : SUCCEEDED(wholeRun.hrOpen));
    }
    return 0;
}
