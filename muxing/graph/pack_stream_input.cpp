/*
 * Sorts a pack kind into go on, split or refuse with one switch.
 */
#include "muxing/graph/pack_stream_input.h"

namespace tarn::tarnmux {

HRESULT AcceptPackStream(PackStreamKind kind, std::string* pReason) {
    switch (kind) {
        case PackStreamKind::None:
            return S_OK;
        case PackStreamKind::Mpeg1System:
            // S_FALSE passes SUCCEEDED, so a caller has to compare with it to tell this case from
            // None.
            return S_FALSE;
        case PackStreamKind::Mpeg2Program:
            *pReason = "an MPEG-2 program stream, not an elementary stream";
            break;
        case PackStreamKind::UnknownPack:
            *pReason =
                "a system stream (it opens with a pack start code), not an elementary "
                "stream";
            break;
    }
    // A value that matches no case ends here too, with *pReason untouched.
    return VFW_E_UNSUPPORTED_STREAM;
}

}  // namespace tarn::tarnmux
