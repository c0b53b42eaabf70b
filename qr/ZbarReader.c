/*
 * Runs zbar's image scanner over one 8-bit grey buffer with only QR enabled, binary payloads and
 * an inverted retry. It hands each decoded payload to the caller's callback until that callback
 * returns nonzero. Scanner and image are created per call and destroyed before returning.
 */
#include "qr/ZbarReader.h"

#include <zbar.h>

int ZbarReadQrCodes(const uint8_t* grey, int width, int height, ZbarCodeSeen seen, void* context)
{
    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    zbar_image_t* image = zbar_image_create();
    int decoded = -1;
    if (scanner != NULL && image != NULL) {
        /* Turns every symbology off first, so QR is the only one enabled by the next line. */
        zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
        zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
        /* Raw bytes: zbar's text conversion is not built in. */
        zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
        zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_TEST_INVERTED, 1);
        /* Y800 is one byte per pixel, matching the width times height grey layout the caller
           provides. */
        zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
        zbar_image_set_size(image, (unsigned)width, (unsigned)height);
        /* Passing no cleanup handler leaves the pixel buffer owned by the caller, and it is not
           freed with the image. */
        zbar_image_set_data(image, grey, (unsigned long)width * (unsigned long)height, NULL);
        decoded = zbar_scan_image(scanner, image);
        if (decoded > 0) {
            const zbar_symbol_t* symbol = zbar_image_first_symbol(image);
            for (; symbol != NULL; symbol = zbar_symbol_next(symbol)) {
                if (seen(zbar_symbol_get_data(symbol), zbar_symbol_get_data_length(symbol),
                         context))
                    break;
            }
        }
        /* All negative zbar results collapse to -1. When creation itself fails, the starting value
           of -1 is returned unchanged. */
        if (decoded < 0)
            decoded = -1;
    }
    if (image != NULL)
        zbar_image_destroy(image);
    if (scanner != NULL)
        zbar_image_scanner_destroy(scanner);
    return decoded;
}
