/* INI dictionary with comment-preserving rewrite. Entry names are lower-case
 * "section", "section:key" or a bare "key" before the first section.
 *
 * Lines are read in pieces of at most 1023 bytes, each piece handled as a line;
 * a NUL byte ends the text of its line. Every comment line, trailing comment
 * and blank line is kept and written back after the entry it followed. */
#ifndef VR_INI_H
#define VR_INI_H

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sIniDict sIniDict;

/* Loads a whole file; null when it cannot be opened for reading (or read, or is
 * larger than 1 MiB). */
sIniDict *iniparser_load(const char *path);
/* Loads INI text from memory, with the same rules as a file. */
sIniDict *iniparser_load_buffer(const char *data, size_t len);
/* The stored value of "section:key" (looked up lower-case), or null when absent.
 * The text stays valid until the entry is changed or the dictionary freed. */
const char *ini_GetString(sIniDict *dict, const char *name);
/* The value as a decimal integer (atoi rules, saturating), or def when the entry is absent. */
int ini_GetInt(sIniDict *dict, const char *name, int def);
/* Replaces the value of an existing entry: 0; -1 when there is no such entry (nothing is added).
 * Text that the file could not carry is refused with -1 as well: a line break or
 * double quote, or so long that the key line would exceed 1023 bytes. */
int ini_SetString(sIniDict *dict, const char *name, const char *text);
/* Adds a key that the dictionary lacks under its section ("section:key"; the
 * section is added after the last one when absent): 0; -1 when the key exists
 * (replace it with ini_SetString), for a name without both parts or with bytes
 * the file could not carry in a name, and for text ini_SetString refuses. */
int ini_AddString(sIniDict *dict, const char *name, const char *text);
/* Writes the whole dictionary with its comments to an open file. */
void ini_WriteFile(sIniDict *dict, FILE *f);
void ini_FreeDict(sIniDict *dict);

#ifdef __cplusplus
}
#endif

#endif
