/* The C interface a shared-library plug-in ("dm.so") exports. It mirrors one late-bound
 * call: create an object, call a method by name, free the answer, release the object.
 * Texts are UTF-8 and NUL-terminated. No C++ exception may leave these functions.
 *
 * The loader checks dmplug_abi_version() first and refuses any other version. */
#ifndef KORVANE_TOOL_DM_PLUGIN_ABI_H
#define KORVANE_TOOL_DM_PLUGIN_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DMPLUG_ABI_VERSION 1u

/* Argument kinds. */
enum { DMPLUG_ARG_I4 = 1, DMPLUG_ARG_TEXT = 2, DMPLUG_ARG_R8 = 3 };

typedef struct dmplug_arg {
    int32_t kind;
    int32_t i4;
    double r8;
    const char* text;
} dmplug_arg;

/* An answer. ok != 0: `type` is the variant type code and the value sits in i8, r8 or text
 * by that code. ok == 0: the call failed and `text` is the failure's text. Texts belong to
 * the plug-in until dmplug_free_answer. */
typedef struct dmplug_answer {
    int32_t ok;
    uint16_t type;
    int64_t i8;
    double r8;
    char* text;
} dmplug_answer;

typedef uint32_t (*dmplug_abi_version_fn)(void);
/* NULL when no object can be made; then *error (if not NULL) holds a text to free with
 * dmplug_free_text. */
typedef void* (*dmplug_create_fn)(char** error);
typedef void (*dmplug_call_fn)(void* object, const char* method, const dmplug_arg* args,
                               size_t count, dmplug_answer* answer);
typedef void (*dmplug_free_answer_fn)(dmplug_answer* answer);
typedef void (*dmplug_free_text_fn)(char* text);
typedef void (*dmplug_release_fn)(void* object);

#define DMPLUG_SYMBOLS(X) \
    X(abi_version) X(create) X(call) X(free_answer) X(free_text) X(release)

#ifdef __cplusplus
}
#endif

#endif
