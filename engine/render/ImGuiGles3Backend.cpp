// Debian's libimgui ships its OpenGL 3 backend compiled for desktop GL only; for ES 3 contexts the same source
// (from libimgui-dev's examples) is compiled here with IMGUI_IMPL_OPENGL_ES3. Every name with external linkage
// is renamed first, the backend's data struct included, so nothing clashes with the desktop copy in libimgui.
#include "engine/render/ImGuiGles3Backend.h"

#define ImGui_ImplOpenGL3_Init ImGuiGles3_Init
#define ImGui_ImplOpenGL3_Shutdown ImGuiGles3_Shutdown
#define ImGui_ImplOpenGL3_NewFrame ImGuiGles3_NewFrame
#define ImGui_ImplOpenGL3_RenderDrawData ImGuiGles3_RenderDrawData
#define ImGui_ImplOpenGL3_CreateFontsTexture ImGuiGles3_CreateFontsTexture
#define ImGui_ImplOpenGL3_DestroyFontsTexture ImGuiGles3_DestroyFontsTexture
#define ImGui_ImplOpenGL3_CreateDeviceObjects ImGuiGles3_CreateDeviceObjects
#define ImGui_ImplOpenGL3_DestroyDeviceObjects ImGuiGles3_DestroyDeviceObjects
#define ImGui_ImplOpenGL3_Data ImGuiGles3_Data
#define ImGui_ImplOpenGL3_GetBackendData ImGuiGles3_GetBackendData
#define ImGui_ImplOpenGL3_SetupRenderState ImGuiGles3_SetupRenderState
#define IMGUI_IMPL_OPENGL_ES3

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wuseless-cast"
#pragma GCC diagnostic ignored "-Wshadow"
#include <imgui_impl_opengl3.cpp>
#pragma GCC diagnostic pop
