#pragma once

// The windows' designs give their sizes in twips: 15 twips make a pixel on a
// 96 dpi screen.
constexpr int kTwipsPerPixel = 15;

// The frame of a window (borders left and right, title bar and bottom
// border) takes this much of the outer size a design gives.
constexpr int kFrameWidthTwips = 90;
constexpr int kFrameHeightTwips = 375;

// Twips to pixels, to the nearest pixel.
constexpr int tw(int twips)
{
    return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel;
}
