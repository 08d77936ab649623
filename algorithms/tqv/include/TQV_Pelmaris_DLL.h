// TQV_Pelmaris_DLL: the driving-style evaluation library. A fixed-step model
// run as a mission instance and a trip instance behind typed VarX lists, one
// error record and a saved-state frame. The host program is the only caller;
// it serialises every call (the library keeps one static model, no threads,
// no locks). Exports have C linkage and undecorated names. A double the
// model keeps as a 32-bit float becomes +/-infinity beyond the float range;
// NaN stays NaN.
#pragma once

#include <algo/algo_types.h>

#define TQV_API extern "C" __attribute__((visibility("default")))

// Error record of the latest call (260 bytes); the record is left unchanged.
TQV_API int TQV_GetLastError(AlgoErrorRecord* record);
TQV_API int TQV_GetVersionNumber(void);
TQV_API int TQV_GetBuildNumber(void);

// Fixed list sizes.
TQV_API int TQV_GetSizeListVarX_In(void);
TQV_API int TQV_GetSizeListVarX_Out_Mission(void);
TQV_API int TQV_GetSizeListVarX_Out_Trip(void);
TQV_API int TQV_GetSizeListVarX_Out_Global(void);
TQV_API int TQV_GetSizeListVarX_Out_EndMission_OFF(void);
TQV_API int TQV_GetSizeListVarX_Out_EndMission_Tau(void);
TQV_API int TQV_GetSizeListVarX_Parameters(void);
TQV_API int TQV_GetSizeListVarX_Tau_Parameters(void);

// Type layout of the lists the host builds.
TQV_API int TQV_GetListVarX_In(int count, VarX* list);
TQV_API int TQV_GetListVarX_Parameters(int count, VarX* list);
TQV_API int TQV_GetListVarX_Tau_Parameters(int count, VarX* list);

// Life cycle.
TQV_API int TQV_Initialize(void);
TQV_API int TQV_DeInitialize(void);
TQV_API int TQV_Reset(int mission, int trip);

// Parameters, gearbox description and engine maps.
TQV_API int TQV_SetParameters(int count, const VarX* list);
TQV_API int TQV_SetParameters_Tau(int count, const VarX* list);
TQV_API int TQV_PQM_Set(int nSpeed, const double* speeds, int nTorque, const double* torques,
                        int nConsumption, const double* consumptions);
TQV_API int TQV_CCM_Set(int nSpeed, const double* speeds, int nTorque, const double* torques);

// End-of-mission lists.
TQV_API int TQV_GetVarEndMission_OFF(int count, VarX* list);
TQV_API int TQV_GetVarEndMission_Tau(int count, VarX* list);

// One model step a second.
TQV_API int TQV_Step(int nIn, const VarX* inputs, int nMission, VarX* missionOut, int nTrip,
                     VarX* tripOut, int nGlobal, VarX* globalOut);

// Saved state (an AlgoStateFrame).
TQV_API int TQV_GetSizeBuffState(void);
TQV_API int TQV_GetState(unsigned char* buffer, int size);
TQV_API int TQV_RestoreState(unsigned char* buffer, int size);
