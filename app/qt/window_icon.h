#pragma once
// The program's icon, from pictures built into the program: it needs no icon theme and no
// image plugin (an SVG icon would show as a blank square where the SVG plugin is missing).
#include <QIcon>

namespace vorlix {

// The sizes drawn for the icon, in pixels; the same files are installed into the icon theme.
inline constexpr int kWindowIconSizes[] = {16, 32, 48, 64, 128, 256};

QIcon WindowIcon();

}  // namespace vorlix
