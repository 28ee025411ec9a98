#pragma once
#include <limits>

// Every default of the physics layer, in one place. docs/physics.md explains each of them.
namespace engine::physics_defaults {

inline constexpr float kInfinity = std::numeric_limits<float>::infinity();

// World
inline constexpr float kGravityY = -9.81f;              ///< gravity along world Y, m/s²
inline constexpr int kSolverIterations = 10;            ///< solver iterations of a body that sets none
inline constexpr float kSleepLinearVelocity = 0.05f;    ///< below this speed (m/s) a body may fall asleep
inline constexpr float kSleepAngularVelocity = 0.05f;   ///< below this rate (rad/s) a body may fall asleep
inline constexpr float kSleepTime = 2.0f;               ///< seconds of calm before a body sleeps
inline constexpr float kBounceThreshold = 0.5f;         ///< approach speeds below this (m/s) never bounce
inline constexpr float kStaticFrictionSpeed = 0.05f;    ///< sliding below this speed (m/s) uses static friction
inline constexpr float kContactDistance = 0.001f;       ///< a pair begins touching at this separation (m) or less
inline constexpr float kContactKeepDistance = 0.02f;    ///< and stays touching up to this separation (m)
inline constexpr float kShapeMargin = 0.01f;            ///< collision margin of boxes (m), smaller for tiny boxes
inline constexpr float kBoundsPadding = 0.01f;          ///< bounds of every shape reach this far (m) beyond it

// Rigid bodies
inline constexpr float kMass = 1.0f;                    ///< kg
inline constexpr float kDrag = 0.0f;                    ///< v ← v / (1 + drag·dt)
inline constexpr float kAngularDrag = 0.05f;            ///< ω ← ω / (1 + angularDrag·dt)
inline constexpr float kMaxAngularVelocity = 7.0f;      ///< rad/s; positive infinity allowed

// Physics materials (used by colliders without a material)
inline constexpr float kStaticFriction = 0.6f;
inline constexpr float kDynamicFriction = 0.6f;
inline constexpr float kBounciness = 0.0f;

// Layers
inline constexpr int kDefaultLayer = 0;
inline constexpr int kIgnoreRaycastLayer = 2;           ///< default ray casts skip colliders on this layer
inline constexpr unsigned kDefaultRaycastLayers = ~(1u << kIgnoreRaycastLayer);
inline constexpr unsigned kAllLayers = ~0u;

// Joints
inline constexpr float kProjectionDistance = 0.1f;      ///< m
inline constexpr float kProjectionAngle = 180.0f;       ///< degrees

}  // namespace engine::physics_defaults
