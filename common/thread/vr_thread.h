/* OS wrappers and the thread manager.
 *
 * The wrappers pass their arguments straight to the named system call and return
 * its result, so that every thread, lock and process call of the servers goes
 * through one exported layer.
 *
 * The thread manager keeps a registry of named threads: a thread created through it
 * (or registered with VR_PthreadMNG_Add) sits in the running list; when it ends it
 * moves itself to the ended list, and VR_PthreadMNG_Wait joins it there, runs its
 * end procedure and frees its record. */
#ifndef VR_THREAD_H
#define VR_THREAD_H

#include <pthread.h>
#include <sys/resource.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- OS wrappers ---- */

int VR_MutexInit(pthread_mutex_t *pMutex, const pthread_mutexattr_t *pAttr);
int VR_MutexLock(pthread_mutex_t *pMutex);
int VR_MutexUnLock(pthread_mutex_t *pMutex);
int VR_MutexTryLock(pthread_mutex_t *pMutex);
int VR_MutexDestroy(pthread_mutex_t *pMutex);

int VR_PthreadCreate(pthread_t *pThread, const pthread_attr_t *pAttr, void *(*pfnRoutine)(void *),
                     void *pArg);
int VR_PthreadJoin(pthread_t thread, void **ppRetVal);
int VR_PthreadDetach(pthread_t thread);
int VR_PthreadCancel(pthread_t thread);
void VR_PthreadExit(void *pRetVal) __attribute__((noreturn));
pthread_t VR_PthreadSelf(void);
int VR_PthreadSetCancelType(int s32Type, int *ps32OldType);
int VR_PthreadSetCancelState(int s32State, int *ps32OldState);
int VR_PthreadAttrInit(pthread_attr_t *pAttr);
int VR_PthreadAttrDestroy(pthread_attr_t *pAttr);
int VR_PthreadAttrSetdetachstate(pthread_attr_t *pAttr, int s32DetachState);

/* Sleeps u32Ms milliseconds; 0, or -1 with errno EINTR when a signal cut it short. */
int VR_SleepMs(unsigned int u32Ms);
unsigned int VR_Sleep(unsigned int u32Seconds);
int VR_Kill(pid_t pid, int s32Signal);
pid_t VR_Fork(void);
pid_t VR_Waitpid(pid_t pid, int *ps32Status, int s32Options);
int VR_Execv(const char *pszPath, char *const apszArgv[]);
int VR_Execvp(const char *pszFile, char *const apszArgv[]);
int VR_SetPriority(int s32Which, id_t who, int s32Prio);
int VR_GetPriority(int s32Which, id_t who);

/* Write / read the calling thread's errno. */
void VR_SetLastErr(int s32Code);
int VR_GetLastErr(void);

/* ---- Thread manager ---- */

#define VR_PTHREADMNG_EINVAL 543 /* missing or unusable argument */
#define VR_PTHREADMNG_ENOMEM 287 /* the thread record could not be allocated */

/* Open / close the manager for new threads (closed at process start). Return 0. */
int VR_PthreadMNG_Init(void);
int VR_PthreadMNG_Deinit(void);

/* Creates a managed thread running pfnRoutine(pArg) and stores its handle in *pThread.
 * Returns 0; VR_PTHREADMNG_EINVAL for a missing name, out pointer or routine, or for
 * detached attributes (a managed thread is joined when it is reaped); -1 while the
 * manager is closed; VR_PTHREADMNG_ENOMEM; or the pthread_create error. */
int VR_PthreadMNG_Create(const char *pszName, pthread_t *pThread, const pthread_attr_t *pAttr,
                         void *(*pfnRoutine)(void *), void *pArg);

/* Registers a joinable thread created elsewhere (pszName may be NULL).
 * Returns 0 or VR_PTHREADMNG_ENOMEM. */
int VR_PthreadMNG_Add(pthread_t thread, const char *pszName);

/* Moves the thread from the running list to the ended list, where
 * VR_PthreadMNG_Wait reaps it. Returns 0, or -1 when it is not running. */
int VR_PthreadMNG_Del(pthread_t thread);

/* Takes the thread out of either list, joins it, runs its end procedure (if one
 * was registered) and frees its record. Returns 0, -1 when the thread is in neither
 * list, or the pthread_join error. */
int VR_PthreadMNG_Join(pthread_t thread);

/* Stores pfnProc(pArg) as the end procedure of a running thread; for a thread that
 * is not in the running list it calls pfnProc(pArg) at once.
 * Returns 0, or VR_PTHREADMNG_EINVAL for a missing procedure. */
int VR_PthreadMNG_RegisterEndProc(pthread_t thread, void (*pfnProc)(void *), void *pArg);

/* Reaps ended threads (join, end procedure, free), polling every millisecond, until
 * the manager is closed and both lists are empty. End procedures run under the
 * manager's lock and must not call the manager. Returns 0. */
int VR_PthreadMNG_Wait(void);

/* Ends the use of the manager. Its lock lives as long as the process (it needs no
 * creation, so no two threads can race to create it, and destroying it could pull
 * it from under a thread still inside the manager); nothing is released. Returns 0. */
int VR_PthreadMNG_Exit(void);

/* Start routine given to pthread_create for a managed thread; pNode is its record. */
void *PthreadMng_PthreadProc(void *pNode);

#ifdef __cplusplus
}
#endif

#endif
