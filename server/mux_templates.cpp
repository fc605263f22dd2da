#include "server/server_exports.h"

#include "MPEGMux/mpeg1/mpeg1_mux.h"
#include "platform/dshow/filter_mapper.h"

namespace {

// No pins and a merit that graph building skips: applications add the filter by its class.
const AMOVIESETUP_FILTER g_sudTarnMpeg1Mux = {&CLSID_TarnMpeg1Mux, kTarnMpeg1MuxName,
                                            MERIT_DO_NOT_USE, 0, nullptr};

}  // namespace

const CFactoryTemplate g_Templates[] = {
    {kTarnMpeg1MuxName, &CLSID_TarnMpeg1Mux, CMpeg1Mux::CreateInstance, nullptr, &g_sudTarnMpeg1Mux},
};
const int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
