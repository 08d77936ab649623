// VKR_Pelmaris_DLL: the driver-attention library. A fixed-step model stepped
// every 40 ms on 12 vehicle signals that answers an attention index, two
// warning flags, a warning level, the monitoring state and the current gear,
// behind typed VarX lists, one error record and a saved-state frame. The
// host program is the only caller and serialises every call (one static
// model, no threads, no locks). Exports have C linkage and undecorated names.
#pragma once

#include <algo/algo_types.h>

#define VKR_API extern "C" __attribute__((visibility("default")))

// Error record of the latest call (260 bytes); the record is left unchanged.
VKR_API int VKR_GetLastError(AlgoErrorRecord* record);
VKR_API int VKR_GetVersionNumber(void);
VKR_API int VKR_GetBuildNumber(void);

// Fixed list sizes (12 inputs, 6 outputs) and the input type layout.
VKR_API int VKR_GetSizeListVarX_In(void);
VKR_API int VKR_GetSizeListVarX_Out(void);
VKR_API int VKR_GetListVarX_In(int count, VarX* list);

// Life cycle: the model initialises itself at its first step.
VKR_API int VKR_Initialize(void);
VKR_API int VKR_Reset(int unused);
VKR_API int VKR_SetParameters(void);

// One 40 ms step: 12 inputs in, 6 outputs out.
VKR_API int VKR_Step(int nIn, const VarX* inputs, int nOut, VarX* outputs);

// Saved state: a 216-byte frame holding the version and the state block.
VKR_API int VKR_GetSizeBuffState(void);
VKR_API int VKR_GetState(unsigned char* buffer, int size);
VKR_API int VKR_RestoreState(const unsigned char* buffer, int size);
