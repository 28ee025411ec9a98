/*
 * Draws a FrameData with OpenGL 3.3 core or OpenGL ES 3.0. Render goes through the shadow map,
 * solid batches, sky, see-through batches and name plates, and then copies the scene to the window
 * if it was drawn into a separate target. The overlay is built between BeginOverlay and
 * EndOverlay, which only yields a digest; DrawOverlay puts it on the window and has to follow
 * Render, which overwrites the picture and resets the counters. Present then swaps. Meshes and
 * textures are uploaded at first use and kept by id until the destructor.
 */
#include "engine/render/GlRenderer.h"

#include "engine/render/ImGuiGles3Backend.h"
#include "engine/render/Mesh.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <utility>
#include <string_view>

namespace engine {

namespace {

// Compile puts one of these headers in front of each shader body, so the bodies must stay valid in
// both dialects and carry no #version line of their own.
constexpr const char* DesktopHeader = "#version 330 core\n";
// ES fragment shaders have no default precision for float or sampler2DShadow, so without these
// lines they would not compile.
constexpr const char* EsHeader =
    "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp sampler2DShadow;\n";

// Per-vertex mesh data in locations 0–2, per-instance model matrix in 3–6, colour 7, emission 8, texture repeat 9.
constexpr const char* LitVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 iModel0;
layout(location = 4) in vec4 iModel1;
layout(location = 5) in vec4 iModel2;
layout(location = 6) in vec4 iModel3;
layout(location = 7) in vec4 iColor;
layout(location = 8) in vec4 iEmission;
layout(location = 9) in vec4 iUvScale;
uniform mat4 uViewProjection;
uniform mat4 uLightViewProjection;
out vec3 vWorldPosition;
out vec3 vNormal;
out vec2 vUv;
out vec4 vColor;
out vec3 vEmission;
out vec4 vLightPosition;
void main() {
    mat4 model = mat4(iModel0, iModel1, iModel2, iModel3);
    vec4 world = model * vec4(aPosition, 1.0);
    // Inverse-transpose of rotation × scale without a matrix inverse: divide by the squared axis scales.
    vec3 scale2 = vec3(dot(iModel0.xyz, iModel0.xyz), dot(iModel1.xyz, iModel1.xyz), dot(iModel2.xyz, iModel2.xyz));
    vNormal = mat3(model) * (aNormal / max(scale2, vec3(1e-8)));
    vWorldPosition = world.xyz;
    vUv = aUv * iUvScale.xy;
    vColor = iColor;
    vEmission = iEmission.rgb;
    vLightPosition = uLightViewProjection * world;
    gl_Position = uViewProjection * world;
}
)";

// Lit() returns the lit share of a pixel: 1 without shadows or outside the map, one comparison in
// mode 1, otherwise the mean of a square of comparisons (radius 1 takes 9, radius 2 takes 25). The
// bias grows with the texel size: 0.0023 for a 1024 map, 0.00155 for a 2048 one. A shadow strength
// of 0.7 leaves 30 % of the direct light in full shadow. Fog depends on distance × density: a
// product of 1 covers about 63 % of the colour.
constexpr const char* LitFragment = R"(
in vec3 vWorldPosition;
in vec3 vNormal;
in vec2 vUv;
in vec4 vColor;
in vec3 vEmission;
in vec4 vLightPosition;
layout(location = 0) out vec4 oColor;
uniform vec3 uLightDirection;
uniform vec3 uLightColor;
uniform vec3 uSkyColor;
uniform vec3 uGroundColor;
uniform float uAmbient;
uniform vec3 uCameraPosition;
uniform vec3 uFogColor;
uniform float uFogDensity;
uniform sampler2D uMainTexture;
uniform sampler2DShadow uShadowMap;
uniform int uShadowMode;
uniform int uReceiveShadows;
uniform float uShadowStrength;
uniform int uFilterRadius;
uniform vec2 uShadowTexel;

float Lit() {
    if (uShadowMode == 0 || uReceiveShadows == 0) return 1.0;
    vec3 p = vLightPosition.xyz / vLightPosition.w * 0.5 + 0.5;
    if (p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0 || p.z > 1.0) return 1.0;
    float bias = 0.0008 + 0.0015 * uShadowTexel.x * 1024.0;
    if (uShadowMode == 1) return texture(uShadowMap, vec3(p.xy, p.z - bias));
    float sum = 0.0;
    float count = 0.0;
    for (int y = -uFilterRadius; y <= uFilterRadius; ++y)
        for (int x = -uFilterRadius; x <= uFilterRadius; ++x) {
            sum += texture(uShadowMap, vec3(p.xy + vec2(float(x), float(y)) * uShadowTexel, p.z - bias));
            count += 1.0;
        }
    return sum / count;
}

void main() {
    vec3 n = normalize(vNormal);
    if (!gl_FrontFacing) n = -n;
    vec4 texel = texture(uMainTexture, vUv);
    vec3 albedo = vColor.rgb * texel.rgb;
    float diffuse = max(dot(n, -uLightDirection), 0.0);
    float light = mix(1.0, Lit(), uShadowStrength);
    vec3 ambient = mix(uGroundColor, uSkyColor, n.y * 0.5 + 0.5) * uAmbient;
    vec3 toEye = normalize(uCameraPosition - vWorldPosition);
    vec3 halfway = normalize(toEye - uLightDirection);
    float specular = pow(max(dot(n, halfway), 0.0), 32.0) * 0.15 * diffuse;
    vec3 color = albedo * (ambient + uLightColor * diffuse * light) + uLightColor * specular * light + vEmission;
    // Gentle exposure curve: bright sunlit surfaces and lamps roll off instead of clipping flat.
    color = vec3(1.0) - exp(-color * 1.3);
    float d = length(vWorldPosition - uCameraPosition) * uFogDensity;
    color = mix(color, uFogColor, clamp(1.0 - exp(-d * d), 0.0, 1.0));
    oColor = vec4(color, vColor.a * texel.a);
}
)";

// Uses the same locations for position and model matrix as LitVertex, so one vertex array per mesh
// serves both passes. Here uViewProjection receives the light's matrix.
constexpr const char* DepthVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 3) in vec4 iModel0;
layout(location = 4) in vec4 iModel1;
layout(location = 5) in vec4 iModel2;
layout(location = 6) in vec4 iModel3;
uniform mat4 uViewProjection;
void main() {
    gl_Position = uViewProjection * mat4(iModel0, iModel1, iModel2, iModel3) * vec4(aPosition, 1.0);
}
)";

// The colour goes nowhere, because the shadow framebuffer has its draw buffer set to none; only
// depth is kept.
constexpr const char* DepthFragment = R"(
layout(location = 0) out vec4 oColor;
void main() { oColor = vec4(1.0); }
)";

// A full-screen triangle; the view ray of each pixel picks the sky colour.
constexpr const char* SkyVertex = R"(
out vec2 vNdc;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
    vNdc = p;
    gl_Position = vec4(p, 1.0, 1.0);
}
)";

// The pixel is unprojected at the far and the near plane, and the difference of the two points is
// the view ray. Its y picks the gradient, horizon to sky above and horizon to ground below. The
// power of 900 gives a small sun disc and the power of 12 a wide, faint glow.
constexpr const char* SkyFragment = R"(
in vec2 vNdc;
layout(location = 0) out vec4 oColor;
uniform mat4 uInverseViewProjection;
uniform vec3 uSkyColor;
uniform vec3 uHorizonColor;
uniform vec3 uGroundColor;
uniform vec3 uLightDirection;
uniform vec3 uLightColor;
void main() {
    vec4 far = uInverseViewProjection * vec4(vNdc, 1.0, 1.0);
    vec4 near = uInverseViewProjection * vec4(vNdc, -1.0, 1.0);
    vec3 dir = normalize(far.xyz / far.w - near.xyz / near.w);
    vec3 color = dir.y >= 0.0 ? mix(uHorizonColor, uSkyColor, pow(dir.y, 0.55))
                              : mix(uHorizonColor, uGroundColor, pow(-dir.y, 0.4));
    float sun = max(dot(dir, -uLightDirection), 0.0);
    color += uLightColor * (pow(sun, 900.0) * 2.0 + pow(sun, 12.0) * 0.12);
    oColor = vec4(color, 1.0);
}
)";

// Name plate glyphs: positions in window pixels, each plate at the depth of its anchor point, so the scene's
// depth buffer hides the parts of a plate that stand behind a wall.
constexpr const char* TextVertex = R"(
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
layout(location = 3) in float aDepth;
uniform vec2 uScreen;
out vec2 vUv;
out vec4 vColor;
void main() {
    vUv = aUv;
    vColor = aColor;
    gl_Position = vec4(aPosition.x / uScreen.x * 2.0 - 1.0, 1.0 - aPosition.y / uScreen.y * 2.0, aDepth, 1.0);
}
)";

// Only the atlas's alpha is used; the colour comes from the vertex, so rim and fill can share one
// draw call.
constexpr const char* TextFragment = R"(
in vec2 vUv;
in vec4 vColor;
layout(location = 0) out vec4 oColor;
uniform sampler2D uFont;
void main() { oColor = vec4(vColor.rgb, vColor.a * texture(uFont, vUv).a); }
)";

// One corner of a glyph quad: x and y in window pixels, depth in normalized device coordinates.
// The attribute pointers set in Init follow this layout.
struct TextVertexGpu {
    float x, y, u, v;
    float color[4];
    float depth;
};

// The layout that DrawBatches describes to OpenGL: model at byte 0, colour at 64, emission at 80,
// uvScale at 96. Render copies DrawInstance values into the buffer as raw bytes, so both structs
// need the same fields in the same order, and a change to one has to be made in the other.
struct InstanceGpu {
    float model[16];
    float color[4];
    float emission[4];
    float uvScale[4];
};
// 28 floats of 4 bytes. The size is also the stride between instances, so padding would shift
// every instance after the first.
static_assert(sizeof(InstanceGpu) == 112);

void SetVec3(int location, Vector3 v) { glUniform3f(location, v.x, v.y, v.z); }
void SetColor3(int location, Color c) { glUniform3f(location, c.r, c.g, c.b); }

// An empty path means neither location has the font, and Init then fails.
std::filesystem::path FontPath() {
    for (const char* p : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/dejavu/DejaVuSans.ttf"})
        if (std::filesystem::exists(p)) return p;
    return {};
}

}  // namespace

// Remembers each location after the first query, since DrawBatches asks once per batch. A name the
// linker dropped is cached as -1, which glUniform calls silently ignore.
int GlRenderer::Program::u(const char* name) {
    auto it = uniforms.find(name);
    if (it != uniforms.end()) return it->second;
    const int loc = glGetUniformLocation(id, name);
    uniforms.emplace(name, loc);
    return loc;
}

// The window comes first because every OpenGL call in Init needs its context. A failure in either
// step is handed back as an error, and no renderer is returned.
Result<std::unique_ptr<GlRenderer>> GlRenderer::Create(const WindowOptions& options) {
    using R = Result<std::unique_ptr<GlRenderer>>;
    auto window = Window::Open(options);
    if (!window.ok()) return Error(window.error);
    std::unique_ptr<GlRenderer> r(new GlRenderer());
    r->window_ = std::move(window.value());
    auto init = r->Init();
    if (!init.ok()) return Error(init.error);
    // SDL keeps this raw pointer. Moving the unique_ptr out does not move the object, so the
    // pointer stays valid until the destructor removes the watch.
    SDL_AddEventWatch(&GlRenderer::WatchWindow, r.get());
    // glGetString may return null, which must not reach a std::string.
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    r->contextName_ = version ? version : "";
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    r->rendererName_ = renderer ? renderer : "";
    if (r->window_->isGles() && !r->contextName_.starts_with("OpenGL ES")) r->contextName_ = "OpenGL ES " + r->contextName_;
    return R(std::move(r));
}

const char* GlRenderer::shaderHeader() const { return window_->isGles() ? EsHeader : DesktopHeader; }

// Compiles both stages and links them into a new program, which the caller owns. On failure
// whatever was created so far is deleted, and the error carries the driver's log, cut to 2047
// characters.
Result<unsigned> GlRenderer::Compile(const char* vertex, const char* fragment) {
    auto stage = [&](GLenum type, const char* body, std::string& error) -> GLuint {
        const GLuint s = glCreateShader(type);
        // The header has to be the first string, because #version must come before everything else
        // in a shader.
        const char* sources[] = {shaderHeader(), body};
        glShaderSource(s, 2, sources, nullptr);
        glCompileShader(s);
        GLint ok = 0;
        glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[2048] = {};
            glGetShaderInfoLog(s, sizeof log, nullptr, log);
            error = std::string(type == GL_VERTEX_SHADER ? "vertex" : "fragment") + " shader: " + log;
            glDeleteShader(s);
            // OpenGL never hands out 0 as a shader name, so 0 can stand for failure.
            return 0;
        }
        return s;
    };
    std::string error;
    const GLuint vs = stage(GL_VERTEX_SHADER, vertex, error);
    if (!vs) return Error(error);
    const GLuint fs = stage(GL_FRAGMENT_SHADER, fragment, error);
    if (!fs) {
        glDeleteShader(vs);
        return Error(error);
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Attached shaders are only marked for deletion here and disappear together with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        glDeleteProgram(program);
        return Error(std::string("shader link: ") + log);
    }
    return program;
}

// Creates what does not depend on a frame: programs, shared buffers, the white texture, the
// overlay context and the name plate font. Meshes, pictures and render targets are left to the
// first frame that needs them.
Result<void> GlRenderer::Init() {
    struct { Program* program; const char* vs; const char* fs; } programs[] = {
        {&lit_, LitVertex, LitFragment}, {&depth_, DepthVertex, DepthFragment}, {&sky_, SkyVertex, SkyFragment},
        {&text_, TextVertex, TextFragment}};
    for (auto& p : programs) {
        auto compiled = Compile(p.vs, p.fs);
        if (!compiled.ok()) return Error(compiled.error);
        p.program->id = compiled.value();
    }
    // Has to exist before the first Upload and DrawBatches, which bind it.
    glGenBuffers(1, &instanceBuffer_);
    // Core profile refuses to draw without a bound vertex array, even though the sky triangle
    // reads no attributes.
    glGenVertexArrays(1, &skyVao_);
    // The shader multiplies by the texel, so a white one lets untextured batches use the same
    // program with their colour unchanged.
    const uint8_t white[4] = {255, 255, 255, 255};
    glGenTextures(1, &whiteTexture_);
    glBindTexture(GL_TEXTURE_2D, whiteTexture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    // The default minifying filter expects mipmaps; with a single level the texture would be
    // incomplete and sample as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    maxSamples_ = std::max(0, int(maxSamples));

    // The overlay: Dear ImGui's OpenGL 3 backend, desktop or ES 3; text in DejaVu Sans with the Latin ranges
    // Portuguese needs.
    IMGUI_CHECKVERSION();
    imgui_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    // Null keeps Dear ImGui from reading and writing its settings file in the working directory.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // Pairs of first and last code point, closed by 0. The array is static because Dear ImGui
    // keeps the pointer and reads it when the atlas is built.
    static const ImWchar ranges[] = {0x0020, 0x00FF, 0x0100, 0x017F, 0x2000, 0x206F, 0x20AC, 0x20AC, 0};
    const auto font = FontPath();
    if (font.empty() || !io.Fonts->AddFontFromFileTTF(font.c_str(), 40.0f, nullptr, ranges))
        return Error("DejaVu Sans not found (install fonts-dejavu-core)");
    io.Fonts->Build();
    const bool overlay = window_->isGles() ? ImGuiGles3_Init("#version 300 es") : ImGui_ImplOpenGL3_Init(DesktopHeader);
    if (!overlay) return Error("the overlay renderer did not start");

    // The name plates draw with their own copy of the font atlas (they are part of the 3-D scene).
    unsigned char* atlas = nullptr;
    int aw = 0, ah = 0;
    // The pixels belong to the atlas, so they are not freed here; glTexImage2D copies them.
    io.Fonts->GetTexDataAsRGBA32(&atlas, &aw, &ah);
    glGenTextures(1, &fontTexture_);
    glBindTexture(GL_TEXTURE_2D, fontTexture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, aw, ah, 0, GL_RGBA, GL_UNSIGNED_BYTE, atlas);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenVertexArrays(1, &textVao_);
    glGenBuffers(1, &textVbo_);
    // The vertex array records the layout together with the buffer bound at each
    // glVertexAttribPointer call. DrawTexts therefore only refills textVbo_ and never sets the
    // attributes again.
    glBindVertexArray(textVao_);
    glBindBuffer(GL_ARRAY_BUFFER, textVbo_);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(TextVertexGpu), reinterpret_cast<void*>(offsetof(TextVertexGpu, x)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(TextVertexGpu), reinterpret_cast<void*>(offsetof(TextVertexGpu, u)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(TextVertexGpu), reinterpret_cast<void*>(offsetof(TextVertexGpu, color)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, sizeof(TextVertexGpu), reinterpret_cast<void*>(offsetof(TextVertexGpu, depth)));
    glBindVertexArray(0);
    return Ok();
}

// Needs the window's context, which is still there because members are destroyed after this body
// has run.
GlRenderer::~GlRenderer() {
    // Goes first, so that no window event reaches an object that is being taken apart.
    SDL_DelEventWatch(&GlRenderer::WatchWindow, this);
    if (imgui_) {
        ImGui::SetCurrentContext(imgui_);
        // The backend keeps its state in the Dear ImGui context, so it has to shut down before
        // that context is destroyed.
        if (window_->isGles()) ImGuiGles3_Shutdown();
        else ImGui_ImplOpenGL3_Shutdown();
        ImGui::DestroyContext(imgui_);
    }
    for (auto& [id, m] : meshes_) {
        glDeleteVertexArrays(1, &m.vao);
        glDeleteBuffers(1, &m.vbo);
        glDeleteBuffers(1, &m.ebo);
    }
    for (auto& [id, t] : textures_) glDeleteTextures(1, &t);
    glDeleteTextures(1, &whiteTexture_);
    glDeleteBuffers(1, &instanceBuffer_);
    glDeleteVertexArrays(1, &skyVao_);
    // These targets are created on demand, so a renderer that never drew shadows or a separate
    // scene target has nothing to delete here.
    if (shadowFbo_) { glDeleteFramebuffers(1, &shadowFbo_); glDeleteTextures(1, &shadowTexture_); }
    if (sceneFbo_) { glDeleteFramebuffers(1, &sceneFbo_); glDeleteRenderbuffers(1, &sceneColor_); glDeleteRenderbuffers(1, &sceneDepth_); }
    if (resolveFbo_) { glDeleteFramebuffers(1, &resolveFbo_); glDeleteRenderbuffers(1, &resolveColor_); }
    glDeleteTextures(1, &fontTexture_);
    glDeleteBuffers(1, &textVbo_);
    glDeleteVertexArrays(1, &textVao_);
    for (Program* p : {&lit_, &depth_, &sky_, &text_}) glDeleteProgram(p->id);
}

int GlRenderer::width() const { return window_->drawableWidth(); }
int GlRenderer::height() const { return window_->drawableHeight(); }

// Returns the GPU copy of a mesh, made on the first call for its id. Later changes to the vertices
// or indices under the same id are not picked up, so changed geometry needs a new id.
GlRenderer::GpuMesh& GlRenderer::Upload(const Mesh& mesh) {
    auto it = meshes_.find(mesh.id());
    if (it != meshes_.end()) return it->second;
    GpuMesh g;
    glGenVertexArrays(1, &g.vao);
    glGenBuffers(1, &g.vbo);
    glGenBuffers(1, &g.ebo);
    glBindVertexArray(g.vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mesh.vertices.size() * sizeof(Vertex)), mesh.vertices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, uv)));
    // The index buffer binding is part of the vertex array's state, so it must be made while g.vao
    // is bound.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ebo);
    // Indices are 4 bytes wide, matching GL_UNSIGNED_INT in the draw call.
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh.indices.size() * 4), mesh.indices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_);
    // A divisor of 1 advances these attributes once per instance instead of once per vertex. Their
    // pointers are left out because they differ for each batch; DrawBatches sets them before it
    // draws.
    for (GLuint loc = 3; loc <= 9; ++loc) {
        glEnableVertexAttribArray(loc);
        glVertexAttribDivisor(loc, 1);
    }
    // Unbinding keeps later index buffer binds from changing this mesh's vertex array.
    glBindVertexArray(0);
    g.indexCount = int(mesh.indices.size());
    return meshes_.emplace(mesh.id(), g).first->second;
}

// Returns the texture for a picture, uploaded on the first call for its id; new pixels under a
// known id are not uploaded. No picture, or one without pixels, gives the white texture. An upload
// leaves the new texture bound on the active unit.
unsigned GlRenderer::TextureFor(const Picture* image) {
    if (!image || image->rgba.empty()) return whiteTexture_;
    auto it = textures_.find(image->id);
    if (it != textures_.end()) return it->second;
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image->width, image->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, image->rgba.data());
    // Needed by the mipmapped minifying filter set next, which keeps distant surfaces from
    // shimmering.
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Instances scale their texture coordinates by uvScale, so values beyond 1 have to tile.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    textures_.emplace(image->id, t);
    return t;
}

// Makes the shadow map size × size. The names are created once, and a new size only replaces the
// storage. It ends with the window's framebuffer bound, so callers bind their own target
// afterwards.
void GlRenderer::EnsureShadowMap(int size) {
    if (shadowSize_ == size) return;
    if (!shadowFbo_) {
        glGenFramebuffers(1, &shadowFbo_);
        glGenTextures(1, &shadowTexture_);
    }
    glBindTexture(GL_TEXTURE_2D, shadowTexture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Makes a sampler2DShadow lookup return the comparison result, 1 where the reference depth is
    // not beyond the stored one. Combined with linear filtering, neighbouring comparisons are
    // typically blended, which softens the edge.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTexture_, 0);
    // A depth-only target still needs a draw buffer state that is complete on ES.
    const GLenum none = GL_NONE;
    glDrawBuffers(1, &none);
    // Draw and read buffer settings belong to the bound framebuffer object, so those of the window
    // are not affected.
    glReadBuffer(GL_NONE);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    shadowSize_ = size;
}

// Makes the off-screen scene target w × h with up to the asked number of samples, and a
// single-sample copy target beside it when the result is multisampled. The window's framebuffer is
// bound on return.
void GlRenderer::EnsureSceneTarget(int w, int h, int samples) {
    samples = std::clamp(samples, 0, maxSamples_);
    // Compares with the count asked for, not the one given. Otherwise a context that gives 4
    // samples when asked for 8 would rebuild the target every frame.
    if (sceneW_ == w && sceneH_ == h && sceneAskedSamples_ == samples) return;
    if (!sceneFbo_) {
        glGenFramebuffers(1, &sceneFbo_);
        glGenRenderbuffers(1, &sceneColor_);
        glGenRenderbuffers(1, &sceneDepth_);
    }
    // A context may list more samples than it gives for these formats: halve until the target is complete.
    int given = samples;
    // Asked for 8, this tries 8, 4, 2, 1 and 0, and stops at the first complete target; 0 ends the
    // loop in any case.
    for (;;) {
        glBindRenderbuffer(GL_RENDERBUFFER, sceneColor_);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, given, GL_RGBA8, w, h);
        glBindRenderbuffer(GL_RENDERBUFFER, sceneDepth_);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, given, GL_DEPTH_COMPONENT24, w, h);
        glBindFramebuffer(GL_FRAMEBUFFER, sceneFbo_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, sceneColor_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, sceneDepth_);
        const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        // A refused sample count raises an OpenGL error. It is cleared here so that a later
        // glGetError does not blame another call for it.
        while (glGetError() != GL_NO_ERROR) {}
        if (complete || given == 0) break;
        given /= 2;
    }
    GLint actual = 0;
    glBindRenderbuffer(GL_RENDERBUFFER, sceneColor_);
    // The driver may round a sample count up, so the real number is read back.
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &actual);
    sceneSamples_ = int(actual);
    if (sceneSamples_ > 0) {
        if (!resolveFbo_) {
            glGenFramebuffers(1, &resolveFbo_);
            glGenRenderbuffers(1, &resolveColor_);
        }
        glBindRenderbuffer(GL_RENDERBUFFER, resolveColor_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        glBindFramebuffer(GL_FRAMEBUFFER, resolveFbo_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolveColor_);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    sceneW_ = w;
    sceneH_ = h;
    sceneAskedSamples_ = samples;
}

// Copies the finished colour from the scene target (sw × sh) to the window (w × h). Depth is not
// copied, so whatever is drawn afterwards has no scene depth to test against.
void GlRenderer::ResolveToWindow(int sw, int sh, int w, int h) {
    const bool scaled = sw != w || sh != h;
    unsigned source = sceneFbo_;
    if (sceneSamples_ > 0) {
        // Straight from the samples into the window when the window takes it (same size; some contexts
        // refuse because the window's format differs), otherwise through the single-sample copy.
        if (!scaled && !directResolveFails_) {
            // Old errors are cleared first, so the check after the blit sees only what the blit
            // itself caused.
            while (glGetError() != GL_NO_ERROR) {}
            glBindFramebuffer(GL_READ_FRAMEBUFFER, sceneFbo_);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            glBlitFramebuffer(0, 0, sw, sh, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            ++drawCalls_;
            if (glGetError() == GL_NO_ERROR) {
                glBindFramebuffer(GL_FRAMEBUFFER, 0);
                return;
            }
            // Remembered for good, so later frames go straight to the two-step path instead of
            // failing again each time.
            directResolveFails_ = true;
        }
        // Resolving samples and scaling cannot be done in one blit, so the samples are first
        // resolved at the scene's own size and the second blit does the scaling.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, sceneFbo_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo_);
        glBlitFramebuffer(0, 0, sw, sh, 0, 0, sw, sh, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        ++drawCalls_;
        source = resolveFbo_;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, sw, sh, 0, 0, w, h, GL_COLOR_BUFFER_BIT, scaled ? GL_LINEAR : GL_NEAREST);
    ++drawCalls_;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Draws the batches of one pass, using the program the caller has already made current. The shadow
// pass takes every batch that casts shadows and ignores the translucent argument; the lit passes
// take only batches whose flag matches it.
void GlRenderer::DrawBatches(const FrameData& frame, Program& program, bool shadowPass, bool translucent) {
    // The instance buffer holds every batch in order (filled once per frame); each batch points its
    // instance attributes at its own slice.
    size_t offset = 0;
    for (size_t b = 0; b < frame.batchCount; ++b) {
        const DrawBatch& batch = frame.batches[b];
        const size_t count = batch.instances.size();
        const size_t first = offset;
        // Advances before any batch is skipped, because skipped batches occupy the buffer too.
        // Batches of 3, 5 and 2 instances start at 0, 3 and 8, so the second begins at byte 3 ×
        // 112 = 336.
        offset += count;
        if (count == 0 || !batch.mesh || (shadowPass && !batch.castShadows)) continue;
        if (!shadowPass && batch.translucent != translucent) continue;
        GpuMesh& g = Upload(*batch.mesh);
        glBindVertexArray(g.vao);
        // Must follow Upload, which may bind other buffers: glVertexAttribPointer takes its data
        // from the buffer bound at the time of the call.
        glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_);
        const size_t base = first * sizeof(InstanceGpu);
        // A mat4 attribute fills four locations, one column of 16 bytes each.
        for (GLuint c = 0; c < 4; ++c)
            glVertexAttribPointer(3 + c, 4, GL_FLOAT, GL_FALSE, sizeof(InstanceGpu), reinterpret_cast<void*>(base + c * 16));
        glVertexAttribPointer(7, 4, GL_FLOAT, GL_FALSE, sizeof(InstanceGpu), reinterpret_cast<void*>(base + offsetof(InstanceGpu, color)));
        glVertexAttribPointer(8, 4, GL_FLOAT, GL_FALSE, sizeof(InstanceGpu), reinterpret_cast<void*>(base + offsetof(InstanceGpu, emission)));
        glVertexAttribPointer(9, 4, GL_FLOAT, GL_FALSE, sizeof(InstanceGpu), reinterpret_cast<void*>(base + offsetof(InstanceGpu, uvScale)));
        // The depth program has neither a texture nor a receive flag.
        if (!shadowPass) {
            glActiveTexture(GL_TEXTURE0);
            // TextureFor may bind a texture of its own while uploading, but it runs before this
            // bind, so the right one ends up on unit 0.
            glBindTexture(GL_TEXTURE_2D, TextureFor(batch.texture));
            glUniform1i(program.u("uReceiveShadows"), batch.receiveShadows ? 1 : 0);
        }
        glDrawElementsInstanced(GL_TRIANGLES, g.indexCount, GL_UNSIGNED_INT, nullptr, GLsizei(count));
        ++drawCalls_;
        // 36 indices drawn 10 times count as 120 triangles.
        triangles_ += size_t(g.indexCount / 3) * count;
    }
    glBindVertexArray(0);
}

// Draws one frame's scene and leaves it in the window's framebuffer, not yet shown. The order
// matters: the shadow map before the surfaces that read it, solid surfaces before the sky that
// fills the gaps, and see-through ones after everything they blend over.
void GlRenderer::Render(const FrameData& frame) {
    drawCalls_ = 0;
    triangles_ = 0;
    const int w = width(), h = height();
    const float scale = std::clamp(frame.quality.renderScale, 0.25f, 1.0f);
    // 1920 × 1080 at scale 0.75 becomes 1440 × 810; max keeps a tiny window from giving a
    // zero-sized target.
    const int sw = std::max(1, int(std::lround(w * scale))), sh = std::max(1, int(std::lround(h * scale)));
    // The scene draws into its own target when it is scaled or multisampled, else straight into the window.
    const int samples = std::clamp(frame.quality.msaaSamples, 0, maxSamples_);
    // Also true at full size when samples are asked for, as those need the separate target too.
    const bool scaled = sw != w || sh != h || samples > 0;
    if (!scaled) sceneSamples_ = 0;

    glEnable(GL_DEPTH_TEST);
    // "Less or equal" rather than "less": the sky lies exactly at the cleared depth of 1 and would
    // otherwise never pass.
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_CULL_FACE);
    // Meshes face the way their normals point, which in our left-handed world is clockwise on screen.
    glFrontFace(GL_CW);

    const Matrix4& lightViewProjection = frame.lightViewProjection;
    const bool shadows = frame.shadows != 0 && frame.hasCamera;
    // Done before the scene target is bound, because it ends with the window's framebuffer bound.
    if (shadows) EnsureShadowMap(frame.quality.shadowResolution);

    // The 3-D scene draws into the scaled target, or straight into the window at full scale.
    if (scaled) {
        EnsureSceneTarget(sw, sh, samples);
        glBindFramebuffer(GL_FRAMEBUFFER, sceneFbo_);
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    glViewport(0, 0, sw, sh);
    glClearColor(frame.horizonColor.r, frame.horizonColor.g, frame.horizonColor.b, 1);
    // glClear respects the depth mask; with writes off, the old depth values would survive.
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Without a camera the frame is just the horizon colour, which still has to reach the window.
    if (!frame.hasCamera) {
        if (scaled) ResolveToWindow(sw, sh, w, h);
        return;
    }

    // Applied from right to left: world to view first, then to clip space.
    const Matrix4 viewProjection = frame.projection * frame.view;
    // Fill the instance buffer (lit pass layout) before either pass uses it.
    static_assert(sizeof(DrawInstance) == sizeof(InstanceGpu));
    {
        const FrameData& f = frame;
        size_t total = 0;
        for (size_t b = 0; b < f.batchCount; ++b) total += f.batches[b].instances.size();
        glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_);
        // Grows by half plus 16, so 100 instances reserve room for 166 and a slowly growing scene
        // does not enlarge the buffer each frame. The capacity never shrinks.
        if (total > instanceCapacity_) instanceCapacity_ = total * 3 / 2 + 16;
        // Passing null gives the buffer fresh storage, so the driver need not wait for draws that
        // still read last frame's instances.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(instanceCapacity_ * sizeof(InstanceGpu)), nullptr, GL_STREAM_DRAW);
        size_t offset = 0;
        for (size_t b = 0; b < f.batchCount; ++b) {
            const auto& inst = f.batches[b].instances;
            if (!inst.empty())
                glBufferSubData(GL_ARRAY_BUFFER, GLintptr(offset * sizeof(InstanceGpu)), GLsizeiptr(inst.size() * sizeof(InstanceGpu)), inst.data());
            // The slices must lie in the same order, without gaps, as DrawBatches counts them.
            offset += inst.size();
        }
    }

    if (shadows) {
        glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
        glViewport(0, 0, shadowSize_, shadowSize_);
        glClear(GL_DEPTH_BUFFER_BIT);
        glUseProgram(depth_.id);
        glUniformMatrix4fv(depth_.u("uViewProjection"), 1, GL_FALSE, lightViewProjection.m);
        // Pushes the stored depths slightly away from the light. Together with the shader's bias
        // this keeps surfaces from shadowing themselves in stripes.
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1.5f, 2.0f);
        DrawBatches(frame, depth_, true);
        glDisable(GL_POLYGON_OFFSET_FILL);
        // Back to the scene's target and size, which the shadow pass replaced.
        glBindFramebuffer(GL_FRAMEBUFFER, scaled ? sceneFbo_ : 0);
        glViewport(0, 0, sw, sh);
    }

    glUseProgram(lit_.id);
    glUniformMatrix4fv(lit_.u("uViewProjection"), 1, GL_FALSE, viewProjection.m);
    glUniformMatrix4fv(lit_.u("uLightViewProjection"), 1, GL_FALSE, lightViewProjection.m);
    SetVec3(lit_.u("uLightDirection"), frame.lightDirection.Normalized());
    SetColor3(lit_.u("uLightColor"), frame.lightColor);
    SetColor3(lit_.u("uSkyColor"), frame.skyColor);
    SetColor3(lit_.u("uGroundColor"), frame.groundColor);
    glUniform1f(lit_.u("uAmbient"), frame.ambientIntensity);
    SetVec3(lit_.u("uCameraPosition"), frame.cameraPosition);
    SetColor3(lit_.u("uFogColor"), frame.fogColor);
    glUniform1f(lit_.u("uFogDensity"), frame.fogDensity);
    // Sampler uniforms hold texture unit numbers: the batch's texture on unit 0, the shadow map on
    // unit 1.
    glUniform1i(lit_.u("uMainTexture"), 0);
    glUniform1i(lit_.u("uShadowMap"), 1);
    // Mode 0 makes Lit() return before it reads the shadow map, which is not bound in that case.
    glUniform1i(lit_.u("uShadowMode"), shadows ? frame.shadows : 0);
    glUniform1f(lit_.u("uShadowStrength"), frame.shadowStrength);
    glUniform1i(lit_.u("uFilterRadius"), std::max(0, frame.quality.shadowFilterRadius));
    // The step of one shadow texel in texture coordinates, 1/2048 for a 2048 map; the check avoids
    // a division by zero before any map exists.
    const float texel = shadowSize_ > 0 ? 1.0f / float(shadowSize_) : 0.0f;
    glUniform2f(lit_.u("uShadowTexel"), texel, texel);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, shadows ? shadowTexture_ : 0);
    // Culling covers only the lit passes. The shadow pass ran without it, so both sides of a
    // surface cast shadows.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    DrawBatches(frame, lit_, false, false);
    // The sky triangle runs counter-clockwise, which counts as a back face here, so culling would
    // remove it.
    glDisable(GL_CULL_FACE);
    // Sky where no surface was drawn: at the far plane, so the depth test skips every covered pixel.
    glUseProgram(sky_.id);
    const Matrix4 inverse = viewProjection.Inverse();
    glUniformMatrix4fv(sky_.u("uInverseViewProjection"), 1, GL_FALSE, inverse.m);
    SetColor3(sky_.u("uSkyColor"), frame.skyColor);
    SetColor3(sky_.u("uHorizonColor"), frame.horizonColor);
    SetColor3(sky_.u("uGroundColor"), frame.groundColor);
    SetVec3(sky_.u("uLightDirection"), frame.lightDirection.Normalized());
    SetColor3(sky_.u("uLightColor"), frame.lightColor);
    // The sky must not write depth; it is only a background.
    glDepthMask(GL_FALSE);
    glBindVertexArray(skyVao_);
    // The shader derives the corners from the vertex number: (-1, -1), (3, -1) and (-1, 3), one
    // triangle that covers the whole screen without a diagonal seam.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++drawCalls_;
    ++triangles_;
    glDepthMask(GL_TRUE);

    // Uniforms stay with their program, so the values set for the solid pass still hold.
    glUseProgram(lit_.id);
    glEnable(GL_CULL_FACE);
    // See-through surfaces last, blended over what is behind them, without hiding each other.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    // Batches are drawn in the order the frame lists them; nothing is sorted here, so the blending
    // order is up to whoever fills the frame.
    DrawBatches(frame, lit_, false, true);
    glDisable(GL_CULL_FACE);
    glActiveTexture(GL_TEXTURE1);
    // Keeps the shadow map from being bound for sampling when the next frame renders into it.
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    // Name plates over the see-through surfaces, still depth-tested against everything solid.
    DrawTexts(frame);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);

    if (scaled) ResolveToWindow(sw, sh, w, h);
    // The scene may have used a smaller viewport; later drawing expects the window's full size.
    glViewport(0, 0, w, h);
}

// Turns all name plates into glyph quads and draws them in one call. It runs inside Render and
// relies on the depth test being enabled there.
void GlRenderer::DrawTexts(const FrameData& frame) {
    if (frame.texts.empty() || !imgui_) return;
    ImGui::SetCurrentContext(imgui_);
    const ImFont* font = ImGui::GetIO().Fonts->Fonts.empty() ? nullptr : ImGui::GetIO().Fonts->Fonts[0];
    if (!font) return;
    // Kept between calls so that its memory is reused; clear() leaves the capacity in place.
    static thread_local std::vector<TextVertexGpu> vertices;
    vertices.clear();
    // Adds one glyph as two triangles, a-b-d and a-d-e, which share the diagonal from top left to
    // bottom right.
    auto quad = [&](float x0, float y0, float x1, float y1, const ImFontGlyph& g, const float* c, float depth) {
        const TextVertexGpu a{x0, y0, g.U0, g.V0, {c[0], c[1], c[2], c[3]}, depth};
        const TextVertexGpu b{x1, y0, g.U1, g.V0, {c[0], c[1], c[2], c[3]}, depth};
        const TextVertexGpu d{x1, y1, g.U1, g.V1, {c[0], c[1], c[2], c[3]}, depth};
        const TextVertexGpu e{x0, y1, g.U0, g.V1, {c[0], c[1], c[2], c[3]}, depth};
        vertices.insert(vertices.end(), {a, b, d, a, d, e});
    };
    std::vector<unsigned> codepoints;
    for (const WorldText& t : frame.texts) {
        codepoints.clear();
        for (const char* p = t.text.c_str(), *end = p + t.text.size(); p < end;) {
            unsigned c = 0;
            // Returns the number of bytes read for one character; a result of 0 or less ends the
            // text there.
            const int n = ImTextCharFromUtf8(&c, p, end);
            if (n <= 0) break;
            p += n;
            codepoints.push_back(c);
        }
        // Glyph measures are in the size the font was loaded at: with 40 loaded and 20 asked for,
        // k is 0.5.
        const float k = t.size / font->FontSize;
        float width = 0;
        for (unsigned c : codepoints)
            if (const ImFontGlyph* g = font->FindGlyph(ImWchar(c))) width += g->AdvanceX * k;
        // Centres the plate on its anchor and rounds to whole pixels to keep the glyphs crisp:
        // centre 400 and width 61 start at 370.
        const float ox = std::round(t.screen.x - width * 0.5f), oy = std::round(t.screen.y - t.size * 0.5f);
        // Black at 63 % of the text's own alpha, so the rim fades along with the text.
        const float rim[4] = {0, 0, 0, std::clamp(t.color.a, 0.0f, 1.0f) * 0.63f};
        const float fill[4] = {std::clamp(t.color.r, 0.0f, 1.0f), std::clamp(t.color.g, 0.0f, 1.0f),
                               std::clamp(t.color.b, 0.0f, 1.0f), std::clamp(t.color.a, 0.0f, 1.0f)};
        // Outside -1 to 1 the quad would be clipped away entirely.
        const float depth = std::clamp(t.screen.z, -1.0f, 1.0f);
        // The dark rim first (four offset copies), then the text over it.
        const float offsets[5][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {0, 0}};
        // Passes 0 to 3 are the rim and pass 4 the text; without an outline only pass 4 runs.
        for (int pass = t.outline ? 0 : 4; pass < 5; ++pass) {
            float x = ox + offsets[pass][0];
            const float y = oy + offsets[pass][1];
            for (unsigned c : codepoints) {
                const ImFontGlyph* g = font->FindGlyph(ImWchar(c));
                if (!g) continue;
                // Invisible glyphs such as spaces add no quad but still move the pen.
                if (g->Visible) quad(x + g->X0 * k, y + g->Y0 * k, x + g->X1 * k, y + g->Y1 * k, *g, pass < 4 ? rim : fill, depth);
                x += g->AdvanceX * k;
            }
        }
    }
    if (vertices.empty()) return;
    glUseProgram(text_.id);
    // The window size is right even when the scene target is smaller, because the shader turns
    // pixels into relative positions: x = 960 of 1920 lands in the middle of either.
    glUniform2f(text_.u("uScreen"), float(width()), float(height()));
    glUniform1i(text_.u("uFont"), 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, fontTexture_);
    glBindVertexArray(textVao_);
    glBindBuffer(GL_ARRAY_BUFFER, textVbo_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(TextVertexGpu)), vertices.data(), GL_STREAM_DRAW);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices.size()));
    ++drawCalls_;
    triangles_ += vertices.size() / 3;
    glBindVertexArray(0);
}

// Opens a Dear ImGui frame and returns the list to draw into, or null without a context. Finish it
// with EndOverlay before the next frame begins.
ImDrawList* GlRenderer::BeginOverlay() {
    if (!imgui_) return nullptr;
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(float(width()), float(height()));
    io.DisplayFramebufferScale = ImVec2(1, 1);
    // A fixed step, so the overlay does not depend on how much real time passed between frames.
    io.DeltaTime = 1.0f / 60.0f;
    if (window_->isGles()) ImGuiGles3_NewFrame();
    else ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    overlayOpen_ = true;
    return ImGui::GetBackgroundDrawList();
}

// Closes the overlay frame and returns a digest of its draw data, letting a caller see whether the
// overlay changed without drawing it. Returns 0 when no frame is open.
uint64_t GlRenderer::EndOverlay() {
    if (!overlayOpen_) return 0;
    overlayOpen_ = false;
    overlayReady_ = true;
    ImGui::SetCurrentContext(imgui_);
    ImGui::Render();
    // Everything the overlay would draw: vertices, indices, and per command its clip, texture and range.
    const ImDrawData* data = ImGui::GetDrawData();
    uint64_t digest = 0x9e3779b97f4a7c15ull;
    // Each step depends on the digest so far, so the order of the parts counts as well as their
    // content.
    auto mix = [&digest](uint64_t v) { digest ^= v + 0x9e3779b97f4a7c15ull + (digest << 6) + (digest >> 2); };
    // std::hash is only required to repeat its results within one run of the program, so digests
    // must not be stored.
    auto bytes = [](const void* p, size_t n) { return std::hash<std::string_view>()(std::string_view(static_cast<const char*>(p), n)); };
    for (int i = 0; data && i < data->CmdListsCount; ++i) {
        const ImDrawList* list = data->CmdLists[i];
        mix(bytes(list->VtxBuffer.Data, size_t(list->VtxBuffer.Size) * sizeof(ImDrawVert)));
        mix(bytes(list->IdxBuffer.Data, size_t(list->IdxBuffer.Size) * sizeof(ImDrawIdx)));
        for (const ImDrawCmd& c : list->CmdBuffer) {
            mix(bytes(&c.ClipRect, sizeof c.ClipRect));
            // Only the texture's identity goes in; new pixels under the same id would leave the
            // digest unchanged.
            mix(reinterpret_cast<uintptr_t>(c.TextureId));
            // Packs three numbers into one: vertex offset 0, index offset 6 and 6 elements give 6
            // × 65536 + 6 = 393222.
            mix((uint64_t(c.VtxOffset) << 32) ^ (uint64_t(c.IdxOffset) << 16) ^ c.ElemCount);
            mix(reinterpret_cast<uintptr_t>(c.UserCallback));
        }
    }
    return digest;
}

// Draws the overlay closed by the last EndOverlay, once; a second call without a new overlay does
// nothing.
void GlRenderer::DrawOverlay() {
    if (!overlayReady_) return;
    overlayReady_ = false;
    ImGui::SetCurrentContext(imgui_);
    // Goes straight to the window at full size, so text stays sharp when the scene is drawn at a
    // lower scale.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, width(), height());
    ImDrawData* data = ImGui::GetDrawData();
    if (window_->isGles()) ImGuiGles3_RenderDrawData(data);
    else ImGui_ImplOpenGL3_RenderDrawData(data);
    // Adds to the totals that Render started from zero.
    for (int i = 0; data && i < data->CmdListsCount; ++i) drawCalls_ += size_t(data->CmdLists[i]->CmdBuffer.Size);
    if (data) triangles_ += size_t(data->TotalIdxCount / 3);
}

// Wraps the OpenGL texture name in the pointer form used for overlay images. Null gives null,
// while a picture without pixels gives the white texture.
void* GlRenderer::OverlayTexture(const Picture* picture) {
    if (!picture) return nullptr;
    return reinterpret_cast<void*>(static_cast<intptr_t>(TextureFor(picture)));
}

// Reads the window's framebuffer back as RGBA with the top row first. Call it before Present,
// since the contents of the back buffer are undefined after a swap. It waits until the GPU has
// finished drawing.
Picture GlRenderer::Capture() {
    Picture img;
    img.width = width();
    img.height = height();
    // The cast comes first so that the product is computed in size_t and not in int.
    img.rgba.resize(size_t(img.width) * img.height * 4);
    std::vector<uint8_t> rows(img.rgba.size());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, img.width, img.height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    // OpenGL's rows start at the bottom.
    const size_t stride = size_t(img.width) * 4;
    // In a picture 600 rows high, row 0 is taken from row 599 of the data read.
    for (int y = 0; y < img.height; ++y)
        std::copy_n(&rows[size_t(img.height - 1 - y) * stride], stride, &img.rgba[size_t(y) * stride]);
    return img;
}

void GlRenderer::Present() { window_->Swap(); }

// Called by SDL for each event as it arrives, with the renderer as self. It only sets a flag and
// draws nothing; SDL ignores the return value of an event watch.
int GlRenderer::WatchWindow(void* self, SDL_Event* e) {
    auto* r = static_cast<GlRenderer*>(self);
    // Events of other windows say nothing about this picture.
    if (e->type != SDL_WINDOWEVENT || e->window.windowID != SDL_GetWindowID(r->window_->handle())) return 0;
    switch (e->window.event) {
        // Uncovered, shown again or resized: what the window showed may be gone or stretched.
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED: r->pictureLost_ = true; break;
        default: break;
    }
    return 0;
}

// Reads and clears the flag in one step, so several window events between two calls are reported
// as one.
bool GlRenderer::TakePictureLost() { return std::exchange(pictureLost_, false); }

}  // namespace engine
