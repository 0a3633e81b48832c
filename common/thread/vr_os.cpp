// Thin pass-throughs to the thread, lock and process calls of the system.
#include "thread/vr_thread.h"

#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <unistd.h>

namespace {

// setpriority/getpriority take an int on some C libraries and an enum on others;
// the parameter type is taken from the function itself.
template <typename Which>
int CallSetPriority(int (*fn)(Which, id_t, int), int which, id_t who, int prio)
{
    return fn(static_cast<Which>(which), who, prio);
}

template <typename Which>
int CallGetPriority(int (*fn)(Which, id_t), int which, id_t who)
{
    return fn(static_cast<Which>(which), who);
}

}  // namespace

extern "C" {

int VR_MutexInit(pthread_mutex_t *pMutex, const pthread_mutexattr_t *pAttr)
{
    return pthread_mutex_init(pMutex, pAttr);
}

int VR_MutexLock(pthread_mutex_t *pMutex)
{
    return pthread_mutex_lock(pMutex);
}

int VR_MutexUnLock(pthread_mutex_t *pMutex)
{
    return pthread_mutex_unlock(pMutex);
}

int VR_MutexTryLock(pthread_mutex_t *pMutex)
{
    return pthread_mutex_trylock(pMutex);
}

int VR_MutexDestroy(pthread_mutex_t *pMutex)
{
    return pthread_mutex_destroy(pMutex);
}

int VR_PthreadCreate(pthread_t *pThread, const pthread_attr_t *pAttr, void *(*pfnRoutine)(void *),
                     void *pArg)
{
    return pthread_create(pThread, pAttr, pfnRoutine, pArg);
}

int VR_PthreadJoin(pthread_t thread, void **ppRetVal)
{
    return pthread_join(thread, ppRetVal);
}

int VR_PthreadDetach(pthread_t thread)
{
    return pthread_detach(thread);
}

int VR_PthreadCancel(pthread_t thread)
{
    return pthread_cancel(thread);
}

void VR_PthreadExit(void *pRetVal)
{
    pthread_exit(pRetVal);
}

pthread_t VR_PthreadSelf(void)
{
    return pthread_self();
}

int VR_PthreadSetCancelType(int s32Type, int *ps32OldType)
{
    return pthread_setcanceltype(s32Type, ps32OldType);
}

int VR_PthreadSetCancelState(int s32State, int *ps32OldState)
{
    return pthread_setcancelstate(s32State, ps32OldState);
}

int VR_PthreadAttrInit(pthread_attr_t *pAttr)
{
    return pthread_attr_init(pAttr);
}

int VR_PthreadAttrDestroy(pthread_attr_t *pAttr)
{
    return pthread_attr_destroy(pAttr);
}

int VR_PthreadAttrSetdetachstate(pthread_attr_t *pAttr, int s32DetachState)
{
    return pthread_attr_setdetachstate(pAttr, s32DetachState);
}

int VR_SleepMs(unsigned int u32Ms)
{
    // Same result as usleep(ms * 1000), without the overflow of ms * 1000 in the
    // 32-bit microsecond argument for sleeps beyond about 71 minutes.
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(u32Ms / 1000U);
    ts.tv_nsec = static_cast<long>(u32Ms % 1000U) * 1000000L;
    return nanosleep(&ts, nullptr);
}

unsigned int VR_Sleep(unsigned int u32Seconds)
{
    return sleep(u32Seconds);
}

int VR_Kill(pid_t pid, int s32Signal)
{
    return kill(pid, s32Signal);
}

pid_t VR_Fork(void)
{
    return fork();
}

pid_t VR_Waitpid(pid_t pid, int *ps32Status, int s32Options)
{
    return waitpid(pid, ps32Status, s32Options);
}

int VR_Execv(const char *pszPath, char *const apszArgv[])
{
    return execv(pszPath, apszArgv);
}

int VR_Execvp(const char *pszFile, char *const apszArgv[])
{
    return execvp(pszFile, apszArgv);
}

int VR_SetPriority(int s32Which, id_t who, int s32Prio)
{
    return CallSetPriority(&setpriority, s32Which, who, s32Prio);
}

int VR_GetPriority(int s32Which, id_t who)
{
    return CallGetPriority(&getpriority, s32Which, who);
}

void VR_SetLastErr(int s32Code)
{
    errno = s32Code;
}

int VR_GetLastErr(void)
{
    return errno;
}

}  // extern "C"
