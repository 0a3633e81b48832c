/*
 * Keeps the client table in all_info. Registering a session takes the first free slot, lookups
 * scan for the handle, and unregistering frees the slot. s32TotalOnlineNum counts successful
 * registrations. Register and unregister run under the registry lock; unregister also takes the
 * slot lock, always after the registry lock.
 */
#include "registry/client_registry.h"

#include <cstdio>

VR_PLATFORM_INFO_S all_info;
std::atomic<int> s32SvrRestartFlag{0};

void VR_Platform_ResetClient(int slot, int full)
{
    if (slot < 0 || slot >= VR_MAX_CLIENT) {
        return;
    }
    VR_AV_CLIENT_S &c = all_info.sAVClient[slot];
    c.u32LastNotifyTime = 0;
    // full = 0 only clears the notice time and keeps the slot taken.
    if (full) {
        c.s32Handle = -1;
    }
}

void VR_Platform_InitShareData()
{
    for (int i = 0; i < VR_MAX_CLIENT; ++i) {
        VR_Platform_ResetClient(i, 1);
    }
    all_info.u32LastPushTime = 0;
    all_info.s32TotalOnlineNum = 0;
}

int VR_Platform_SlotOf(int handle)
{
    // The handles are read without a lock. The first slot that matches wins; -1 when none does.
    for (int i = 0; i < VR_MAX_CLIENT; ++i) {
        if (all_info.sAVClient[i].s32Handle == handle) {
            return i;
        }
    }
    return -1;
}

int VR_Handle_Channel_Get(int handle)
{
    const int slot = VR_Platform_SlotOf(handle);
    if (slot < 0) {
        printf("VR_Handle_Channel_Get failed(i=%d)\n", VR_MAX_CLIENT);
    }
    return slot;
}

int VR_Platform_Register_client(int handle)
{
    if (handle < 0) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(all_info.mutex);
    for (VR_AV_CLIENT_S &c : all_info.sAVClient) {
        if (c.s32Handle == -1) {
            c.s32Handle = handle;
            const int total = ++all_info.s32TotalOnlineNum;
            printf("s32TotalOnlineNum = %d\n", total);
            return 0;
        }
    }
    return -1;
}

int VR_Platform_UnRegister_client(int handle)
{
    if (handle < 0) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(all_info.mutex);
    const int slot = VR_Platform_SlotOf(handle);
    if (slot < 0) {
        return -1;
    }
    // The count is clamped at zero, so an unregister it did not count never leaves it negative.
    int total = --all_info.s32TotalOnlineNum;
    if (total < 0) {
        total = 0;
        all_info.s32TotalOnlineNum = 0;
    }
    printf("s32TotalOnlineNum = %d\n", total);
    // The slot lock is taken inside the registry lock, in the order platform_record.h allows; the
    // full reset sets the handle to -1, which frees the slot.
    std::lock_guard<std::mutex> slotLock(all_info.sAVClient[slot].mutex);
    VR_Platform_ResetClient(slot, 1);
    return 0;
}
