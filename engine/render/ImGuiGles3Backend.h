#pragma once

struct ImDrawData;

// The overlay's renderer for OpenGL ES 3 contexts: the same Dear ImGui backend the desktop path uses, compiled
// for ES 3 under its own names so that both can live in one program.
bool ImGuiGles3_Init(const char* glslVersion);
void ImGuiGles3_Shutdown();
void ImGuiGles3_NewFrame();
void ImGuiGles3_RenderDrawData(ImDrawData* drawData);
