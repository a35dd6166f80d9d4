#pragma once

#include <cstdint>
#include <string>

// Writes the outline a compacted typeface visits as text: "M x,y", "L x,y",
// "C cx,cy,x,y" and "Z" for each closed contour.
struct CompactOutlineRecorder
{
    std::string text;

    void MoveTo(int32_t x, int32_t y) { text += "M" + std::to_string(x) + "," + std::to_string(y) + " "; }
    void LineTo(int32_t x, int32_t y) { text += "L" + std::to_string(x) + "," + std::to_string(y) + " "; }
    void CurveTo(int32_t cx, int32_t cy, int32_t x, int32_t y)
    {
        text += "C" + std::to_string(cx) + "," + std::to_string(cy) + "," + std::to_string(x) + "," +
                std::to_string(y) + " ";
    }
    void Close() { text += "Z "; }
};
