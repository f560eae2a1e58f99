// Test helper: the console stand-in's screen model as text, for comparing
// what the door put on the sysop's local screen.
#pragma once
#include "platform/console.h"
#include <string>

// Row y (1-based, whole screen) without its trailing blanks.
inline std::string screen_row_trimmed(int y) {
    char text[CON_COLS + 1];
    con_row_text(y, text);
    std::string s = text;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Every row that holds anything, each followed by "|".
inline std::string screen_rows() {
    std::string all;
    for (int y = 1; y <= CON_ROWS; y++) {
        std::string r = screen_row_trimmed(y);
        if (!r.empty()) all += r + "|";
    }
    return all;
}
