/*
 * Registers the TextMesh component and lists each enabled one in its world's ComponentList until
 * it is disabled or destroyed.
 */
#include "engine/render/TextMesh.h"

#include "engine/core/World.h"
#include "engine/core/ComponentList.h"

namespace engine {

ENGINE_COMPONENT(TextMesh);

void TextMesh::OnEnable() { ComponentList<TextMesh>::Add(world(), this); }
void TextMesh::OnDisable() { ComponentList<TextMesh>::Remove(world(), this); }
void TextMesh::OnDestroy() { ComponentList<TextMesh>::Remove(world(), this); }

}  // namespace engine
