#include "trace/trace_file_destination.h"

#include <new>

#include "trace/trace_channel.h"
#include "trace/trace_message.h"

namespace {

// Built on first use and never destroyed: the module's unload hook closes it, and no static
// destructor may run it again after the platform's own objects are gone.
CTraceChannel& ModuleChannel() {
    alignas(CTraceChannel) static unsigned char storage[sizeof(CTraceChannel)];
    static CTraceChannel* const channel = new (storage) CTraceChannel(&g_dwTraceFlags);
    return *channel;
}

}  // namespace

CTraceWriter* GetTraceFileWriter() { return ModuleChannel().GetWriter(g_szTraceFile); }

void AppendTraceFileLine(CTraceWriter* writer, const char* line) {
    ModuleChannel().AppendLine(writer, line);
}

void DetachTraceFile() { ModuleChannel().Detach(); }

void CloseTraceFile() { ModuleChannel().Close(); }
