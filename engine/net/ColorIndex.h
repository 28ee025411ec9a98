#pragma once
#include "engine/net/NetCodec.h"

namespace engine {

/// A colour with the index of the slot it belongs to.
struct ColorIndex {
    float r = 0, g = 0, b = 0;  ///< colour channels, 0..1
    int index = 0;              ///< slot index; kept by the receiver, never sent

    ColorIndex() = default;
    ColorIndex(float r_, float g_, float b_, int index_) : r(r_), g(g_), b(b_), index(index_) {}

    /// Wire form: r, g, b as three floats, 12 bytes.
    void Write(WireWriter& w) const { w.PutFloat(r); w.PutFloat(g); w.PutFloat(b); }
    /// Keeps this value's index (zero for a new value).
    bool Read(WireReader& rd) {
        float nr, ng, nb;
        if (!rd.GetFloat(nr) || !rd.GetFloat(ng) || !rd.GetFloat(nb)) return false;
        r = nr; g = ng; b = nb;
        return true;
    }
    static bool Shape(WireReader& rd) { return ValueShapes::ColorIndex(rd); }
    bool IsFinite() const { return std::isfinite(r) && std::isfinite(g) && std::isfinite(b); }
    /// Equal when the indices are equal; the colour is not compared.
    bool operator==(const ColorIndex& o) const { return index == o.index; }
};

}  // namespace engine
