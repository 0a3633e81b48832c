/* TCP client helpers of the DDNS updater: IPv4 name lookup, connect with a
 * time-out, sending and receiving with time-outs. */
#ifndef DDNS_NET_H
#define DDNS_NET_H

#include <stddef.h>
#include <sys/socket.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Room for a dotted IPv4 address and its NUL. */
#define DDNS_IP_SIZE 16

/* Looks host up (IPv4, first answer) and writes the dotted address into ip.
 * Returns 0, or -1 when the name does not resolve or ip is too small. */
int get_host_ip(const char *host, char *ip, size_t size);

/* Connects to host:port, host being a name or a dotted address, giving up after
 * timeoutMs. Returns 0 with the blocking socket in *sock, or -1. */
int ddns_socket_connect(const char *host, int port, int timeoutMs, int *sock);

/* Opens a TCP connection to addr with a non-blocking connect that must complete
 * within timeoutMs. Returns the connected socket, switched back to blocking, or -1. */
int ddns_open_tcp(const struct sockaddr *addr, socklen_t len, int timeoutMs);

/* Sends all len bytes of data, each wait for room limited by the time left of
 * timeoutMs. Never raises SIGPIPE. Returns 0, or -1 on a time-out or a send error. */
int ddns_data_request(int sock, const char *data, size_t len, int timeoutMs);

/* Receives into buf until the peer closes, a receive fails, timeoutMs have passed
 * or size - 1 bytes are held. buf is always NUL-terminated. Returns the number of
 * bytes held (possibly 0), or -1 for a refused argument. */
int ddns_data_response(int sock, char *buf, size_t size, int timeoutMs);

void ddns_socket_close(int sock);

/* 0 when host currently resolves (IPv4, first answer) to exactly the dotted
 * address ip, else -1. */
int ddns_check_host(const char *host, const char *ip);

#ifdef __cplusplus
}
#endif

#endif
