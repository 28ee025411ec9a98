#pragma once
// Window and screenshot fixtures for the tests that draw with the real renderer (under xvfb-run, as scripts/test
// runs them): a small fixed window, the skip without a display, and mean colours of captured pixels.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/render/TextureLibrary.h"
#include "engine/render/Window.h"
#include "engine/ui/Presentation.h"

/// Skips the test (from its body or SetUp) when no display is there to open a window on.
#define SKIP_WITHOUT_DISPLAY()                         \
    if (!engine::Window::DisplayAvailable())           \
    GTEST_SKIP() << "no display: run the tests under xvfb-run (scripts/test does)"

namespace support {

/// A window of width × height without vsync or sound; fixed in size unless `resizable`.
inline engine::PresentationOptions TestWindow(int width, int height, bool resizable = false) {
    engine::PresentationOptions o;
    o.headless = false;
    o.sound = false;
    o.window.width = width;
    o.window.height = height;
    o.window.vsync = false;
    o.window.resizable = resizable;
    return o;
}

/// A colour with channels in 0..1.
struct Pixel {
    float r, g, b;
    float luma() const { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }
};

/// Mean colour of the block of pixels within `half` of (x, y) (top-left origin, like the PNG), clipped to the image.
inline Pixel Mean(const engine::Picture& img, int x, int y, int half = 3) {
    Pixel p{0, 0, 0};
    int n = 0;
    for (int yy = y - half; yy <= y + half; ++yy)
        for (int xx = x - half; xx <= x + half; ++xx) {
            if (xx < 0 || yy < 0 || xx >= img.width || yy >= img.height) continue;
            const uint8_t* q = &img.rgba[(size_t(yy) * img.width + xx) * 4];
            p.r += q[0] / 255.0f;
            p.g += q[1] / 255.0f;
            p.b += q[2] / 255.0f;
            ++n;
        }
    return n ? Pixel{p.r / n, p.g / n, p.b / n} : p;
}

}  // namespace support
