/* The station reads QR codes as raw bytes (ZBAR_CFG_BINARY): no text
   conversion is ever asked for, so every conversion is unavailable. */
#pragma once
#include <stddef.h>
typedef void* iconv_t;
static inline iconv_t iconv_open(const char* to, const char* from) { (void)to; (void)from; return (iconv_t)-1; }
static inline size_t iconv(iconv_t cd, char** in, size_t* inleft, char** out, size_t* outleft) { (void)cd; (void)in; (void)inleft; (void)out; (void)outleft; return (size_t)-1; }
static inline int iconv_close(iconv_t cd) { (void)cd; return 0; }
