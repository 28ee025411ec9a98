#pragma once

namespace engine {

// Key codes as the content stores them (a button's mirrored key is one of these integers). Letters and
// digits are their lower-case ASCII codes.
struct KeyCode {
    static constexpr int None = 0;
    static constexpr int Backspace = 8, Tab = 9, Return = 13, Escape = 27, Space = 32, Delete = 127;
    static constexpr int Alpha0 = 48, Alpha1 = 49, Alpha2 = 50, Alpha3 = 51, Alpha4 = 52, Alpha5 = 53, Alpha6 = 54,
                         Alpha7 = 55, Alpha8 = 56, Alpha9 = 57;
    static constexpr int A = 97, B = 98, C = 99, D = 100, E = 101, F = 102, G = 103, H = 104, I = 105, J = 106,
                         K = 107, L = 108, M = 109, N = 110, O = 111, P = 112, Q = 113, R = 114, S = 115, T = 116,
                         U = 117, V = 118, W = 119, X = 120, Y = 121, Z = 122;
    static constexpr int UpArrow = 273, DownArrow = 274, RightArrow = 275, LeftArrow = 276;
    static constexpr int Insert = 277, Home = 278, End = 279, PageUp = 280, PageDown = 281;
    static constexpr int F1 = 282, F12 = 293;
    static constexpr int RightShift = 303, LeftShift = 304, RightControl = 305, LeftControl = 306, RightAlt = 307,
                         LeftAlt = 308;
};

}  // namespace engine
