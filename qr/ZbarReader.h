#pragma once

#include <stddef.h>
#include <stdint.h>

// zbar's QR reader behind a C call: zbar.h pulls in zbar's C++ wrappers when
// read as C++, and the Windows sysroot carries its C API alone.
#ifdef __cplusplus
extern "C" {
#endif

// Called for each code decoded, in zbar's order, with its payload as raw
// bytes; returns nonzero to stop at that code.
typedef int (*ZbarCodeSeen)(const char* payload, size_t length, void* context);

// Reads the QR codes of a grey picture (width x height bytes, rows top to
// bottom), dark on light and, failing that, light on dark. Returns the
// number of codes decoded, 0 for none, -1 when zbar could not get memory.
int ZbarReadQrCodes(const uint8_t* grey, int width, int height, ZbarCodeSeen seen, void* context);

#ifdef __cplusplus
}
#endif
