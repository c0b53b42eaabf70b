/* zbar's configuration for the station's Windows build: the QR code reader
   alone, no video, no window, no threads of its own. */
#define ENABLE_QRCODE 1
#define HAVE_INTTYPES_H 1
#define HAVE_STDINT_H 1
#define HAVE_STDLIB_H 1
#define HAVE_STRING_H 1
#define HAVE_ERRNO_H 1
#define ZBAR_VERSION_MAJOR 0
#define ZBAR_VERSION_MINOR 23
#define ZBAR_VERSION_PATCH 92
#define VERSION "0.23.92"
#define PACKAGE_VERSION "0.23.92"
#define NO_STATS 1
