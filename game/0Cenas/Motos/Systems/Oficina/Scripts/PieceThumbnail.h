#pragma once
#include <cstdint>
#include <string>

#include "engine/render/TextureLibrary.h"

class ModPiece;
namespace engine {
class MeshRenderer;
}

// The picture on a workshop piece button, drawn from the piece's own mesh parts and template colours: the piece seen
// from the right, a little from above and behind, lit from above, fitted into a small square on a light backdrop (dark
// pieces stay readable on the dark button). A piece with nothing to draw ("Nenhuma") gets a crossed-out circle.
class PieceThumbnail {
public:
    static constexpr int kSize = 64;
    static constexpr uint8_t kBackdrop[3] = {204, 209, 219};

    /// The texture name of the piece's picture; the picture is drawn the first time it is asked for (per vehicle
    /// template and piece) and kept in the texture library under that name.
    static std::string For(const ModPiece& piece);
    /// Draws the picture of a renderer's parts (null or empty: the crossed-out circle).
    static engine::Picture Draw(const engine::MeshRenderer* renderer);
};
