#include "qr/ScreenshotPortal.h"

// A desktop without a screenshot portal: Windows hands every screen to its
// programs directly.
PortalScreenshot TakePortalScreenshot(int /*timeoutMs*/)
{
    return {PortalScreenshotStatus::NoPortal, {}, {}};
}
