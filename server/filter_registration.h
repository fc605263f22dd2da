// The filter data of the module's templates in the filter mapper's list, entered or removed
// through IFilterMapper2, or IFilterMapper when the newer mapper cannot be had.
#pragma once

#include "platform/win32/types.h"

// COM is initialised on the calling thread for the duration. A mapper that reports a filter
// as not found (HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) counts as success; any other failure
// stops at that template and is returned, as is a failure to create either mapper.
HRESULT RegisterTemplateFilters(bool bRegister);
