/* Checks of text that ddnsc receives or puts into its requests: the answers of the
 * address-check services and of the update servers, and host names. Answers come
 * from the network: every function takes the text's length, accepts any bytes
 * (NULs included) and never reads beyond it. */
#ifndef DDNS_PARSE_H
#define DDNS_PARSE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reads text as a dotted IPv4 address: four decimal numbers of 0 to 255 separated
 * by dots, surrounding blanks allowed. Writes it re-formatted as "%d.%d.%d.%d"
 * (leading zeros dropped) into ip. Returns 0, or -1 when text is no such address. */
int ddns_parse_dotted(const char *text, size_t len, char *ip, size_t size);

/* Service A: the address is the text after "Current IP Address: " up to the
 * next '<' (or the end of the answer). Returns 0, or -1 without a valid address. */
int ddns_parse_svc_a(const char *answer, size_t len, char *ip, size_t size);

/* Service B: the address is the first line of the answer (lines end in "\r\n"
 * or "\n") that is a dotted address. Returns 0, or -1 without one. */
int ddns_parse_svc_b(const char *answer, size_t len, char *ip, size_t size);

/* Update server answer: 0 when it holds "good" or "nochg" anywhere, -4 when it is
 * empty, -5 otherwise. */
int ddns_parse_update_answer(const char *answer, size_t len);

/* Longest host name ddnsc accepts (the longest a DNS name can be). */
#define DDNS_HOST_MAX 253

/* 1 when text is 1 to DDNS_HOST_MAX letters, digits, '-', '.' or '_', else 0.
 * Host names go into request lines verbatim, so nothing else may pass. */
int ddns_is_host_name(const char *text, size_t len);

#ifdef __cplusplus
}
#endif

#endif
