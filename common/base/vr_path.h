/* Every file of the system lives below one root, "/mnt/mtd/ipc" on the camera.
 * The environment variable IPC_ROOT moves that root (tests, the demo). */
#ifndef VR_PATH_H
#define VR_PATH_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VR_IPC_ROOT_DEFAULT "/mnt/mtd/ipc"

/* The root directory without a trailing slash; read once per process. */
const char *VR_IpcRoot(void);

/* Writes root + "/" + rel (rel without a leading slash) into out.
 * Returns 0, or -1 when out is too small (out then holds an empty string). */
int VR_MakePath(char *out, size_t size, const char *rel);

#ifdef __cplusplus
}
#endif

#endif
