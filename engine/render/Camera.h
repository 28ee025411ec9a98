#pragma once
#include "engine/core/Component.h"
#include "engine/render/Matrix4.h"

namespace engine {

// A view into the world from its object's pose (looking along forward). The current camera is the enabled
// camera on an active object with the highest depth; among equals, the one switched on last.
class Camera : public Component {
public:
    float fieldOfView = 60;       ///< vertical field of view (deg)
    float nearClipPlane = 0.1f;   ///< (m)
    float farClipPlane = 1500;    ///< (m)
    int depth = 0;                ///< higher depth wins when several cameras are active

    /// The camera that renders now, or null.
    static Camera* current(World& world);
    /// The camera that renders now in the World running now.
    static Camera* main();

    Matrix4 viewMatrix() const;
    Matrix4 projectionMatrix(float aspect) const;
    /// World point → screen pixels (x right, y down from the top-left) and depth (m, negative behind).
    Vector3 WorldToScreenPoint(Vector3 world, float screenWidth, float screenHeight) const;

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    uint64_t activationSerial() const { return serial_; }

    static void Fields(FieldList<Camera>& f) {
        f("fieldOfView", &Camera::fieldOfView);
        f("nearClipPlane", &Camera::nearClipPlane);
        f("farClipPlane", &Camera::farClipPlane);
        f("depth", &Camera::depth);
    }

private:
    uint64_t serial_ = 0;
};

}  // namespace engine
