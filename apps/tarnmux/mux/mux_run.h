// One muxing run put together: the graph, the multiplexer from its module, a source for each
// input paced within one window, and the file writer, connected and with the output's place
// tried. It says nothing itself; on failure it says which step failed and for which input.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "muxing/filters/elementary_source.h"
#include "muxing/filters/file_writer.h"
#include "muxing/filters/pacing_window.h"
#include "muxing/graph/com_ref.h"
#include "muxing/graph/multiplexer_module.h"
#include "muxing/graph/mux_graph.h"
#include "muxing/graph/mux_input.h"
#include "apps/tarnmux/mux/progress_line.h"

namespace tarn::tarnmux {

// The steps of CMuxRun::Build, in the order they are taken.
enum class MuxBuildStep {
    kGraphMemory,       // no memory for the graph
    kGraph,             // the filter graph could not be created
    kMultiplexer,       // the multiplexer could not be created; reason says why
    kMultiplexerTiming, // the multiplexer's module does not offer the timing asked for
    kMultiplexerSetUp,  // the multiplexer could not join the graph, or no pacing window
    kSource,            // an input's source could not be made or added
    kStreamRefused,     // the multiplexer refused an input's stream
    kWriterConnection,  // the file writer could not be made, added or connected
    kOutputCreation,    // the output file could not be created; nErrno says why
};

struct MUX_BUILD_FAILURE {
    MuxBuildStep step = MuxBuildStep::kGraph;
    HRESULT hr = S_OK;
    size_t iInput = 0;   // the input concerned, for kSource and kStreamRefused
    std::string reason;  // the multiplexer module's words, for kMultiplexer
    int nErrno = 0;      // for kOutputCreation
};

// Members go in reverse order: the graph lets the filters go first, the module that holds the
// multiplexer's code stays until every object is gone.
class CMuxRun {
public:
    CMuxRun() = default;
    ~CMuxRun();
    CMuxRun(const CMuxRun&) = delete;
    CMuxRun& operator=(const CMuxRun&) = delete;

    // Builds the run over inputs (which must outlive it) into outputPath, the multiplexer made
    // by class id or from the module at modulePath. *pWarning says when a registered module was
    // passed over, also when the build goes on. On failure *pFailure says what failed.
    HRESULT Build(const std::vector<std::unique_ptr<CMuxInput>>& inputs,
                  const std::string& modulePath, const std::string& outputPath,
                  MUX_BUILD_FAILURE* pFailure, std::string* pWarning);

    // Before Build: the multiplexer's timing (server/mpeg1mux_timing.h); block unless set.
    void SetTiming(DWORD dwTiming) { m_dwTiming = dwTiming; }

    // Lets the graph and its filters go, with every input's parser and read-ahead blocks that
    // the sources hold; the module stays. Nothing of the run may be used after it.
    void Close();

    CMuxGraph& Graph() { return *m_Graph; }
    CFileWriterFilter& Writer() const { return *m_pWriter.Get(); }
    // One source for each input, in the inputs' order.
    const std::vector<TComRef<CElementarySourceFilter>>& Sources() const { return m_Sources; }
    // What the sources have read and reached so far, dElapsedSeconds after the start.
    MUX_PROGRESS Progress(double dElapsedSeconds) const;

private:
    HRESULT AddSources(const std::vector<std::unique_ptr<CMuxInput>>& inputs,
                       MUX_BUILD_FAILURE* pFailure);
    HRESULT AddWriter(const std::string& outputPath, MUX_BUILD_FAILURE* pFailure);

    CMultiplexerModule m_Module;
    CPacingWindow* m_pWindow = nullptr;
    TComRef<IBaseFilter> m_pMultiplexer;
    std::vector<TComRef<CElementarySourceFilter>> m_Sources;
    TComRef<CFileWriterFilter> m_pWriter;
    std::unique_ptr<CMuxGraph> m_Graph;
    LONGLONG m_llInputTotal = 0;  // -1 once an input's size is not known
    DWORD m_dwTiming = 0;
};

}  // namespace tarn::tarnmux
