#pragma once
// The window as it was designed: the controls' object names and where each sits in its
// parent (pixels at 96 dots per inch). The window is built from this table and its test
// reads the same table.
#include <string_view>

namespace vorlix {

// The window's client area; the frame the desktop adds around it makes the outer size.
inline constexpr int kClientWidth = 496;
inline constexpr int kClientHeight = 308;
inline constexpr int kOuterWidth = 504;
inline constexpr int kOuterHeight = 336;
// The top and bottom panels and the status bar span the width; the list fills the rest.
inline constexpr int kSettingsPanelHeight = 49;
inline constexpr int kConversionPanelHeight = 64;
inline constexpr int kStatusBarHeight = 25;
inline constexpr int kStatusPanel0Width = 100;
inline constexpr int kStatusPanel1MinWidth = 50;

struct TDesignedPlace {
    const char* objectName;
    const char* parentName;
    int x, y;
    int width, height;  // 0 x 0: the control's own size (the labels)
};

inline constexpr TDesignedPlace kDesignedPlaces[] = {
    {"GroupBox1", "Panel1", 8, 0, 121, 45},
    {"Label2", "GroupBox1", 8, 24, 0, 0},
    {"EditJPG", "GroupBox1", 44, 16, 45, 22},
    {"UpDown1", "GroupBox1", 89, 16, 15, 22},
    {"GroupBox2", "Panel1", 131, 0, 175, 45},
    {"Label1", "GroupBox2", 8, 24, 0, 0},
    {"ComboBoxPng", "GroupBox2", 44, 16, 115, 22},
    {"GroupBox3", "Panel1", 312, 0, 175, 45},
    {"Label4", "GroupBox3", 8, 24, 0, 0},
    {"ComboBoxGIFColorIndex", "GroupBox3", 44, 16, 115, 22},
    {"GroupBox4", "Panel2", 0, 0, 257, 65},
    {"RadioButtonPicZoom", "GroupBox4", 8, 16, 73, 17},
    {"RadioButton2", "GroupBox4", 88, 16, 73, 17},
    {"RadioButton3", "GroupBox4", 8, 40, 81, 17},
    {"EditPicZoomPercent", "GroupBox4", 168, 13, 65, 22},
    {"UpDown5", "GroupBox4", 233, 13, 16, 22},
    {"EditPicWidth", "GroupBox4", 88, 38, 57, 22},
    {"UpDown3", "GroupBox4", 145, 38, 16, 22},
    {"EditPicHeight", "GroupBox4", 168, 38, 65, 22},
    {"UpDown4", "GroupBox4", 233, 38, 16, 22},
    {"GroupBox5", "Panel2", 260, 0, 113, 65},
    {"ComboBoxPictype", "GroupBox5", 8, 19, 97, 22},
    {"ButtonClear", "Panel2", 376, 4, 57, 58},
    {"Buttonqorun", "Panel2", 432, 4, 57, 58},
};

// The row of objectName; a name the table lacks is a fault the window's test finds.
constexpr const TDesignedPlace* FindDesignedPlace(std::string_view objectName) {
    for (const TDesignedPlace& place : kDesignedPlaces)
        if (objectName == place.objectName) return &place;
    return nullptr;
}

}  // namespace vorlix
