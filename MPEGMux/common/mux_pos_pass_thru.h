// CMuxPosPassThru: seeking forwarded to the filter upstream of the first input pin, except
// that the current position is the start of the last sample that arrived on that input.
#pragma once

#include "platform/dshow/strmbase/pos_pass_thru.h"
#include "platform/win32/critical_section.h"

class CMuxPosPassThru : public CPosPassThru {
public:
    CMuxPosPassThru(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin);
    ~CMuxPosPassThru() override;

    void SetTimes(REFERENCE_TIME rtStart, REFERENCE_TIME rtStop);
    // Back to no times: the position comes from upstream again.
    void ResetTimes();
    // The lock SetTimes takes, for a caller that reads the sample's times under it.
    CCritSec* TimesLock() { return &m_csTimes; }

protected:
    // E_FAIL while no times are recorded; otherwise the recorded times in the current time
    // format, or as they are when upstream cannot convert them.
    HRESULT GetMediaTime(LONGLONG* pStartTime, LONGLONG* pEndTime) override;

private:
    CCritSec m_csTimes;
    REFERENCE_TIME m_rtLastStart = 0;
    REFERENCE_TIME m_rtLastStop = 0;
    bool m_bNoTimes = true;
};
