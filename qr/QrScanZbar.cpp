#include "qr/QrScan.h"

#include "qr/OtpauthSecret.h"
#include "seed/ByteString.h"

#include <zbar.h>

#include <climits>
#include <memory>
#include <new>
#include <optional>
#include <vector>

// The scan with zbar's QR reader, for the Windows build. zbar reports only
// the codes it decodes: a code found but not decoded reads as no code here.

namespace {

constexpr int kMaxCodesPerPicture = 8;
// Pictures at least this wide and high are searched at half size as well:
// soft and large codes on a big screen are found there.
constexpr int kLargePicture = 1000;

struct ScannerDeleter
{
    void operator()(zbar_image_scanner_t* scanner) const { zbar_image_scanner_destroy(scanner); }
};
struct ImageDeleter
{
    void operator()(zbar_image_t* image) const { zbar_image_destroy(image); }
};

// The payload as the code carries it (raw bytes, never converted to text),
// up to its first zero byte.
std::string PayloadOf(const zbar_symbol_t* symbol)
{
    std::string payload(zbar_symbol_get_data(symbol), zbar_symbol_get_data_length(symbol));
    if (const size_t zero = payload.find('\0'); zero != std::string::npos)
        payload.resize(zero);
    return payload;
}

// The first otpauth secret among the first codes zbar decodes in the
// picture, light on dark as well.
std::optional<std::string> ScanOnce(const uint8_t* grey, int width, int height)
{
    std::unique_ptr<zbar_image_scanner_t, ScannerDeleter> scanner(zbar_image_scanner_create());
    std::unique_ptr<zbar_image_t, ImageDeleter> image(zbar_image_create());
    if (!scanner || !image)
        throw std::bad_alloc();
    zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
    zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_TEST_INVERTED, 1);
    zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image.get(), static_cast<unsigned>(width), static_cast<unsigned>(height));
    zbar_image_set_data(image.get(), grey,
                        static_cast<unsigned long>(width) * static_cast<unsigned long>(height),
                        nullptr);
    if (zbar_scan_image(scanner.get(), image.get()) <= 0)
        return std::nullopt;
    int seen = 0;
    for (const zbar_symbol_t* symbol = zbar_image_first_symbol(image.get());
         symbol != nullptr && seen < kMaxCodesPerPicture; symbol = zbar_symbol_next(symbol), ++seen) {
        std::string payload = PayloadOf(symbol);
        std::optional<std::string> secret = OtpauthSecretOf(payload);
        WipeMemory(payload.data(), payload.size());
        if (secret)
            return secret;
    }
    return std::nullopt;
}

// Half the width and height, each pixel the mean of four.
std::vector<uint8_t> Halved(const uint8_t* grey, int width, int height, int& halfWidth,
                            int& halfHeight)
{
    halfWidth = width / 2;
    halfHeight = height / 2;
    std::vector<uint8_t> half(static_cast<size_t>(halfWidth) * static_cast<size_t>(halfHeight));
    for (int y = 0; y < halfHeight; ++y) {
        const uint8_t* top = grey + static_cast<size_t>(2 * y) * width;
        const uint8_t* bottom = top + width;
        uint8_t* out = half.data() + static_cast<size_t>(y) * halfWidth;
        for (int x = 0; x < halfWidth; ++x)
            out[x] = static_cast<uint8_t>(
                (top[2 * x] + top[2 * x + 1] + bottom[2 * x] + bottom[2 * x + 1] + 2) / 4);
    }
    return half;
}

QrScanResult Finished(std::optional<std::string> secret, const WorkControl& control)
{
    if (secret)
        return {QrScanStatus::SecretFound, std::move(*secret)};
    if (control.cancelled())
        return {QrScanStatus::NoOtpauthCode, {}, true};
    control.report(100);
    return {QrScanStatus::NoOtpauthCode, {}};
}

} // namespace

QrScanResult ScanRasterForOtpauthSecret(const uint8_t* grey, int width, int height)
{
    return ScanRasterForOtpauthSecret(grey, width, height, WorkControl());
}

QrScanResult ScanRasterForOtpauthSecret(const uint8_t* grey, int width, int height,
                                        const WorkControl& control)
{
    if (grey == nullptr || width <= 0 || height <= 0 ||
        static_cast<int64_t>(width) * height > INT_MAX) {
        return {QrScanStatus::RasterUnusable, {}};
    }
    try {
        control.report(0);
        std::optional<std::string> secret = ScanOnce(grey, width, height);
        const bool large = width >= kLargePicture && height >= kLargePicture;
        control.report(large ? 60 : 100);
        if (secret || !large || control.cancelled())
            return Finished(std::move(secret), control);
        int halfWidth = 0;
        int halfHeight = 0;
        const std::vector<uint8_t> half = Halved(grey, width, height, halfWidth, halfHeight);
        return Finished(ScanOnce(half.data(), halfWidth, halfHeight), control);
    } catch (const std::bad_alloc&) {
        return {QrScanStatus::OutOfMemory, {}};
    }
}
