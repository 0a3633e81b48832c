/* The public-address checks and the update request to the DDNS provider. */
#ifndef DDNS_UPDATE_H
#define DDNS_UPDATE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of an answer that are read; the rest is not looked at. */
#define DDNS_ANSWER_MAX 4096
/* Longest "user:password" text that is sent; longer credentials are refused. */
#define DDNS_CREDENTIAL_MAX 255

/* Provider types of the command line. */
#define DDNS_TYPE_COUNT 4

/* Asks address-check service A (B) for the public address and writes it, dotted,
 * into ip (at least 16 bytes). Returns 0, -1 when the service cannot be reached or
 * its answer holds no address, -3 when the request could not be sent. */
int VR_DDNS_GetIpFromSvcA(char *ip, size_t size);
int VR_DDNS_GetIpFromSvcB(char *ip, size_t size);

/* Sends the update request for host to the update server of provider type.
 * Returns 0 when the answer holds "good" or "nochg"; -1 for an empty or malformed
 * host name, an empty user, an over-long user:password or an unknown type; -2 when
 * the server cannot be reached; -3 when the request cannot be sent; -4 when the
 * answer is empty; -5 for any other answer. */
int VR_DDNS_Update_Entry(const char *host, const char *user, const char *pass, int type);

#ifdef __cplusplus
}
#endif

#endif
