// Process frame of linksvr: start and stop sequences, restart loop, signals.
#pragma once

// The signal handler only stores the signal and writes one line.
extern "C" void VR_Svr_SignalHandler(int sig);

void *thread_SvrMain(void *arg);
int VR_VaroLink_Svr_Start(int bFull);
int VR_Svr_Stop(int bFinal);
int VR_Platform_Start(void);
int VR_Platform_Alarm_Init(void);
int VR_Platform_Alarm_DeInit(void);
int VR_Platform_CloseAllSession(void);
