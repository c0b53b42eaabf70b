#include "qr/OtpauthSecret.h"
#include "qr/QrScan.h"
#include "qr/ZbarReader.h"
#include "seed/ByteString.h"

#include <climits>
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

struct Search
{
    int seen = 0;
    bool outOfMemory = false;
    std::optional<std::string> secret;
};

// The payload as the code carries it, up to its first zero byte; the first
// otpauth secret ends the search. Called from zbar's C code: nothing thrown
// may pass through it.
int TakeCode(const char* bytes, size_t length, void* context)
{
    auto& search = *static_cast<Search*>(context);
    if (++search.seen > kMaxCodesPerPicture)
        return 1;
    try {
        std::string payload(bytes, length);
        if (const size_t zero = payload.find('\0'); zero != std::string::npos)
            payload.resize(zero);
        search.secret = OtpauthSecretOf(payload);
        WipeMemory(payload.data(), payload.size());
    } catch (const std::bad_alloc&) {
        search.outOfMemory = true;
        return 1;
    }
    return search.secret ? 1 : 0;
}

// The first otpauth secret among the first codes zbar decodes in the
// picture, light on dark as well.
std::optional<std::string> ScanOnce(const uint8_t* grey, int width, int height)
{
    Search search;
    if (ZbarReadQrCodes(grey, width, height, TakeCode, &search) < 0 || search.outOfMemory)
        throw std::bad_alloc();
    return std::move(search.secret);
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
