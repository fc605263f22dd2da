/*
 * Records a result and answers any nonzero one, S_FALSE included, with a marker.
 */
#include "MPEGMux/common/error_recording_filter.h"

#include "platform/win32/qxav_codes.h"

HRESULT CErrorRecordingFilter::SetNotifyError(HRESULT hr) {
    m_hrNotifyError.store(hr);
    return hr != 0 ? E_ABORTED_BY_THIS_FILTER : 0;
}
