/*
 * Matches shader property names to the material's plain fields and keeps keywords in a small list
 * searched from the start. Two spellings lead to the same colour, so a value set through
 * _BaseColor is read back through _Color.
 */
#include "engine/render/Material.h"

#include <algorithm>

namespace engine {

void Material::EnableKeyword(std::string_view keyword) {
    if (!IsKeywordEnabled(keyword)) keywords.emplace_back(keyword);
}

void Material::DisableKeyword(std::string_view keyword) {
    // Erases every copy, since the public list can hold duplicates that EnableKeyword did not add.
    std::erase_if(keywords, [&](const std::string& k) { return k == keyword; });
}

bool Material::IsKeywordEnabled(std::string_view keyword) const {
    return std::find(keywords.begin(), keywords.end(), keyword) != keywords.end();
}

bool Material::SetColor(std::string_view property, Color value) {
    if (property == "_Color" || property == "_BaseColor") color = value;
    else if (property == "_EmissionColor") emissionColor = value;
    else return false;
    return true;
}

Color Material::GetColor(std::string_view property) const {
    if (property == "_Color" || property == "_BaseColor") return color;
    if (property == "_EmissionColor") return emissionColor;
    return Color::black();
}

bool Material::SetTexture(std::string_view property, std::string texture) {
    if (property != "_MainTex" && property != "_BaseMap") return false;
    // Only the name is stored here.
    mainTexture = std::move(texture);
    return true;
}

}  // namespace engine
