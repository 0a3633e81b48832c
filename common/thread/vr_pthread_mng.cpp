// Thread manager: a registry of named threads in two circular doubly-linked
// lists (running and ended) guarded by one process-wide lock.
#include "thread/vr_thread.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unistd.h>

namespace {

enum ThreadState : int { kStateInit = 0, kStateStart = 1, kStateStop = 2 };

struct ThreadList;

struct ThreadNode {
    ThreadNode *pNext = nullptr;
    ThreadNode *pPrev = nullptr;
    pthread_t hThread{};
    char *pszName = nullptr;  // heap copy, or null
    void *(*pfnRoutine)(void *) = nullptr;
    void *pArg = nullptr;
    pid_t s32Pid = 0;
    pid_t s32PPid = 0;
    pthread_t hSelf{};  // pthread_self() as seen by the thread itself
    int bMngCreate = 0;  // 1 when the manager created the thread
    int s32State = kStateInit;
    void (*pfnEndProc)(void *) = nullptr;
    void *pEndArg = nullptr;
    ThreadList *pList = nullptr;  // the list that holds the node, or null
};

// A circular list with a static head node; new nodes go to the tail.
struct ThreadList {
    ThreadNode head;

    constexpr ThreadList()
    {
        head.pNext = &head;
        head.pPrev = &head;
    }

    bool Empty() const { return head.pNext == &head; }

    void Append(ThreadNode *node)
    {
        node->pPrev = head.pPrev;
        node->pNext = &head;
        head.pPrev->pNext = node;
        head.pPrev = node;
        node->pList = this;
    }

    ThreadNode *Find(pthread_t thread)
    {
        for (ThreadNode *n = head.pNext; n != &head; n = n->pNext) {
            if (pthread_equal(n->hThread, thread) != 0) {
                return n;
            }
        }
        return nullptr;
    }
};

void Unlink(ThreadNode *node)
{
    node->pPrev->pNext = node->pNext;
    node->pNext->pPrev = node->pPrev;
    node->pNext = nullptr;
    node->pPrev = nullptr;
    node->pList = nullptr;
}

void FreeNode(ThreadNode *node)
{
    std::free(node->pszName);
    delete node;
}

// The lock needs no creation at run time (constant-initialised), so no two
// threads can race to create it.
constinit std::mutex gLock;
constinit ThreadList gRunning;
constinit ThreadList gEnded;
std::atomic<bool> gOpen{false};

// Allocates a cleared node with a copy of the name; null when memory runs out.
ThreadNode *NewNode(const char *name)
{
    auto *node = new (std::nothrow) ThreadNode;
    if (node == nullptr) {
        return nullptr;
    }
    if (name != nullptr) {
        node->pszName = strdup(name);
        if (node->pszName == nullptr) {
            delete node;
            return nullptr;
        }
    }
    return node;
}

bool IsDetached(const pthread_attr_t *attr)
{
    int state = PTHREAD_CREATE_JOINABLE;
    return attr != nullptr && (pthread_attr_getdetachstate(attr, &state) != 0 ||
                               state == PTHREAD_CREATE_DETACHED);
}

// Marks a managed thread as ended and moves its node to the ended list, also when
// the routine leaves through pthread_exit or cancellation (the stack unwinds then).
struct EndOfThread {
    ThreadNode *node;

    ~EndOfThread()
    {
        std::lock_guard<std::mutex> lock(gLock);
        node->s32State = kStateStop;
        // A node that VR_PthreadMNG_Join took out of the lists, or that was moved
        // to the ended list early by VR_PthreadMNG_Del, stays where it is.
        if (node->pList == &gRunning) {
            Unlink(node);
            gEnded.Append(node);
        }
    }
};

// A managed thread may be joined once it has marked itself ended: from then on it
// no longer takes the lock. A thread registered with VR_PthreadMNG_Add is joined as
// soon as it is in the ended list.
bool ReadyToReap(const ThreadNode *node)
{
    return node->bMngCreate == 0 || node->s32State == kStateStop;
}

}  // namespace

extern "C" {

int VR_PthreadMNG_Init(void)
{
    gOpen.store(true);
    return 0;
}

int VR_PthreadMNG_Deinit(void)
{
    gOpen.store(false);
    return 0;
}

int VR_PthreadMNG_Create(const char *pszName, pthread_t *pThread, const pthread_attr_t *pAttr,
                         void *(*pfnRoutine)(void *), void *pArg)
{
    // A detached thread cannot be joined when it is reaped, so it is refused.
    if (pszName == nullptr || pThread == nullptr || pfnRoutine == nullptr || IsDetached(pAttr)) {
        return VR_PTHREADMNG_EINVAL;
    }
    if (!gOpen.load()) {
        return -1;
    }
    ThreadNode *node = NewNode(pszName);
    if (node == nullptr) {
        return VR_PTHREADMNG_ENOMEM;
    }
    node->bMngCreate = 1;
    node->pfnRoutine = pfnRoutine;
    node->pArg = pArg;

    pthread_t handle{};
    int ret;
    {
        // The lock is held across pthread_create: the new thread needs it before it
        // touches its node, so its handle is recorded before the thread can end and
        // be reaped, however quickly its routine returns.
        std::lock_guard<std::mutex> lock(gLock);
        gRunning.Append(node);
        ret = pthread_create(&handle, pAttr, PthreadMng_PthreadProc, node);
        if (ret == 0) {
            node->hThread = handle;
        } else {
            Unlink(node);
        }
    }
    if (ret != 0) {
        FreeNode(node);
        return ret;
    }
    *pThread = handle;
    return 0;
}

int VR_PthreadMNG_Add(pthread_t thread, const char *pszName)
{
    ThreadNode *node = NewNode(pszName);
    if (node == nullptr) {
        return VR_PTHREADMNG_ENOMEM;
    }
    node->hThread = thread;
    node->hSelf = thread;
    node->s32State = kStateStart;
    std::lock_guard<std::mutex> lock(gLock);
    gRunning.Append(node);
    return 0;
}

int VR_PthreadMNG_Del(pthread_t thread)
{
    std::lock_guard<std::mutex> lock(gLock);
    ThreadNode *node = gRunning.Find(thread);
    if (node == nullptr) {
        return -1;
    }
    Unlink(node);
    gEnded.Append(node);
    return 0;
}

int VR_PthreadMNG_Join(pthread_t thread)
{
    ThreadNode *node;
    {
        std::lock_guard<std::mutex> lock(gLock);
        node = gRunning.Find(thread);
        if (node == nullptr) {
            node = gEnded.Find(thread);
        }
        if (node == nullptr) {
            return -1;
        }
        // A thread cannot join itself; its record stays registered.
        if (pthread_equal(thread, pthread_self()) != 0) {
            return EDEADLK;
        }
        Unlink(node);
    }
    // Out of the lists nobody else reaches the node; the join waits until a managed
    // thread has finished with it.
    const int ret = pthread_join(node->hThread, nullptr);
    if (node->pfnEndProc != nullptr) {
        node->pfnEndProc(node->pEndArg);
    }
    FreeNode(node);
    return ret;
}

int VR_PthreadMNG_RegisterEndProc(pthread_t thread, void (*pfnProc)(void *), void *pArg)
{
    if (pfnProc == nullptr) {
        return VR_PTHREADMNG_EINVAL;
    }
    {
        std::lock_guard<std::mutex> lock(gLock);
        ThreadNode *node = gRunning.Find(thread);
        if (node != nullptr) {
            node->pfnEndProc = pfnProc;
            node->pEndArg = pArg;
            return 0;
        }
    }
    pfnProc(pArg);
    return 0;
}

int VR_PthreadMNG_Wait(void)
{
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(gLock);
            ThreadNode *node = gEnded.head.pNext;
            while (node != &gEnded.head) {
                ThreadNode *next = node->pNext;
                if (ReadyToReap(node)) {
                    pthread_join(node->hThread, nullptr);
                    Unlink(node);
                    if (node->pfnEndProc != nullptr) {
                        node->pfnEndProc(node->pEndArg);
                    }
                    FreeNode(node);
                }
                node = next;
            }
            if (!gOpen.load() && gRunning.Empty() && gEnded.Empty()) {
                return 0;
            }
        }
        VR_SleepMs(1);
    }
}

int VR_PthreadMNG_Exit(void)
{
    return 0;
}

void *PthreadMng_PthreadProc(void *pNode)
{
    auto *node = static_cast<ThreadNode *>(pNode);
    void *(*routine)(void *);
    void *arg;
    {
        std::lock_guard<std::mutex> lock(gLock);
        node->s32State = kStateStart;
        node->s32Pid = getpid();
        node->s32PPid = getppid();
        node->hSelf = pthread_self();
        routine = node->pfnRoutine;
        arg = node->pArg;
    }
    EndOfThread end{node};
    return routine(arg);
}

}  // extern "C"
