#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "engine/core/Color.h"
#include "engine/core/Curve.h"
#include "engine/core/Quaternion.h"
#include "engine/core/Ref.h"
#include "engine/core/TemplateRef.h"
#include "engine/core/Vector2.h"
#include "engine/core/Vector3.h"
#include "engine/core/Vector4.h"

// Field registration: a component (or a nested record struct) lists its content-settable members once,
//   static void Fields(engine::FieldList<IsColliding>& f) { f("isColliding", &IsColliding::isColliding); }
// and the content loader fills them from JSON by name. Descriptors only; no JSON here.

namespace engine {

class Component;
class SceneObject;
class Transform;

enum class FieldKind {
    Bool, Int, Float, Double, String, Vector2, Vector3, Vector4, Quaternion, Color, Curve,
    Enum,          // an enum written as an integer
    Record,        // a struct with its own static Fields
    List,          // std::vector of any supported type
    ObjectRef,     // Ref<SceneObject>: path from the template root
    TransformRef,  // Ref<Transform>: path from the template root
    ComponentRef,  // Ref<T>: {"path": ..., "type": ...} or a path
    TemplateRef,   // TemplateRef: "@Name"
    UInt32, Int64,
};
/// How many kinds there are (the last one plus one).
inline constexpr size_t kFieldKindCount = static_cast<size_t>(FieldKind::Int64) + 1;

struct RecordInfo;

/// How one field type is stored; built once per C++ type.
struct FieldType {
    FieldKind kind = FieldKind::Int;
    const char* description = "";                      ///< for error messages ("float", "list", type name)
    int enumSize = 0;                                   ///< bytes of an enum's underlying type
    const RecordInfo* (*record)() = nullptr;            ///< Record: its fields
    const FieldType* element = nullptr;                 ///< List: element type
    size_t (*listSize)(const void*) = nullptr;
    void (*listResize)(void*, size_t) = nullptr;
    void* (*listAt)(void*, size_t) = nullptr;
    /// ComponentRef: stores c when it is of the field's type; false otherwise.
    bool (*assignComponent)(void* field, Component* c) = nullptr;
    /// ComponentRef: the referenced type; a component fits when its registered type is this or derives from it.
    const std::type_info* componentType = nullptr;
};

/// One registered member: its name, type and how to find it inside an object.
struct FieldInfo {
    std::string name;
    const FieldType* type = nullptr;
    std::function<void*(void*)> locate;  ///< object pointer → member pointer
};

/// The registered fields of one component type or record struct.
struct RecordInfo {
    std::string name;
    std::vector<FieldInfo> fields;
    const FieldInfo* Find(std::string_view n) const {
        for (auto& f : fields)
            if (f.name == n) return &f;
        return nullptr;
    }
};

template <class T>
const FieldType& FieldTypeOf();
template <class T>
class FieldList;

namespace detail {
template <class T> struct IsVector : std::false_type {};
template <class T, class A> struct IsVector<std::vector<T, A>> : std::true_type { using element = T; };
template <class T> struct IsRef : std::false_type {};
template <class T> struct IsRef<Ref<T>> : std::true_type { using target = T; };
template <class T>
concept HasFields = requires(FieldList<T>& f) { T::Fields(f); };
}  // namespace detail

template <class T>
class FieldList {
public:
    explicit FieldList(RecordInfo& info, std::function<void*(void*)> adjust = nullptr)
        : info_(info), adjust_(std::move(adjust)) {}

    /// Registers member under name (the JSON key).
    template <class M>
    FieldList& operator()(const char* name, M T::*member) {
        FieldInfo f;
        f.name = name;
        f.type = &FieldTypeOf<M>();
        if (adjust_) {
            auto adjust = adjust_;
            f.locate = [adjust, member](void* o) -> void* { return &(static_cast<T*>(adjust(o))->*member); };
        } else {
            f.locate = [member](void* o) -> void* { return &(static_cast<T*>(o)->*member); };
        }
        info_.fields.push_back(std::move(f));
        return *this;
    }
    /// Adds the fields a base class registers in its own static Fields.
    template <class B>
    FieldList& Base() {
        static_assert(std::is_base_of_v<B, T>);
        auto outer = adjust_;
        FieldList<B> base(info_, [outer](void* o) -> void* {
            T* self = static_cast<T*>(outer ? outer(o) : o);
            return static_cast<B*>(self);
        });
        B::Fields(base);
        return *this;
    }

private:
    RecordInfo& info_;
    std::function<void*(void*)> adjust_;
};

/// The fields of T (empty when T registers none), built on first use.
template <class T>
const RecordInfo* RecordInfoOf() {
    static const RecordInfo info = [] {
        RecordInfo r;
        if constexpr (detail::HasFields<T>) {
            FieldList<T> f(r);
            T::Fields(f);
        }
        return r;
    }();
    return &info;
}

template <class T>
const FieldType& FieldTypeOf() {
    static const FieldType type = [] {
        FieldType t;
        if constexpr (std::is_same_v<T, bool>) { t.kind = FieldKind::Bool; t.description = "boolean"; }
        else if constexpr (std::is_same_v<T, int>) { t.kind = FieldKind::Int; t.description = "integer"; }
        else if constexpr (std::is_same_v<T, unsigned> || std::is_same_v<T, uint32_t>) { t.kind = FieldKind::UInt32; t.description = "unsigned integer"; }
        else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, long long>) { t.kind = FieldKind::Int64; t.description = "integer"; }
        else if constexpr (std::is_same_v<T, float>) { t.kind = FieldKind::Float; t.description = "number"; }
        else if constexpr (std::is_same_v<T, double>) { t.kind = FieldKind::Double; t.description = "number"; }
        else if constexpr (std::is_same_v<T, std::string>) { t.kind = FieldKind::String; t.description = "string"; }
        else if constexpr (std::is_same_v<T, Vector2>) { t.kind = FieldKind::Vector2; t.description = "[x, y]"; }
        else if constexpr (std::is_same_v<T, Vector3>) { t.kind = FieldKind::Vector3; t.description = "[x, y, z]"; }
        else if constexpr (std::is_same_v<T, Vector4>) { t.kind = FieldKind::Vector4; t.description = "[x, y, z, w]"; }
        else if constexpr (std::is_same_v<T, Quaternion>) { t.kind = FieldKind::Quaternion; t.description = "Euler [x, y, z] in degrees or [x, y, z, w]"; }
        else if constexpr (std::is_same_v<T, Color>) { t.kind = FieldKind::Color; t.description = "colour [r, g, b(, a)] or \"#rrggbb(aa)\""; }
        else if constexpr (std::is_same_v<T, Curve>) { t.kind = FieldKind::Curve; t.description = "curve (list of [time, value, inTangent, outTangent])"; }
        else if constexpr (std::is_same_v<T, TemplateRef>) { t.kind = FieldKind::TemplateRef; t.description = "template reference \"@Name\""; }
        else if constexpr (std::is_enum_v<T>) { t.kind = FieldKind::Enum; t.description = "integer (enum)"; t.enumSize = sizeof(T); }
        else if constexpr (detail::IsVector<T>::value) {
            using E = typename detail::IsVector<T>::element;
            static_assert(!std::is_same_v<E, bool>, "std::vector<bool> is not supported as a field; use std::vector<int>");
            t.kind = FieldKind::List;
            t.description = "list";
            t.element = &FieldTypeOf<E>();
            t.listSize = [](const void* v) { return static_cast<const T*>(v)->size(); };
            t.listResize = [](void* v, size_t n) { static_cast<T*>(v)->resize(n); };
            t.listAt = [](void* v, size_t i) -> void* { return &(*static_cast<T*>(v))[i]; };
        } else if constexpr (detail::IsRef<T>::value) {
            using R = typename detail::IsRef<T>::target;
            if constexpr (std::is_same_v<R, SceneObject>) { t.kind = FieldKind::ObjectRef; t.description = "object path"; }
            else if constexpr (std::is_same_v<R, Transform>) { t.kind = FieldKind::TransformRef; t.description = "object path"; }
            else {
                t.kind = FieldKind::ComponentRef;
                t.description = "component reference {\"path\", \"type\"}";
                t.assignComponent = [](void* field, Component* c) {
                    auto* r = dynamic_cast<R*>(c);
                    if (!r) return false;
                    *static_cast<Ref<R>*>(field) = Ref<R>(r);
                    return true;
                };
                t.componentType = &typeid(R);
            }
        } else if constexpr (detail::HasFields<T>) {
            t.kind = FieldKind::Record;
            t.description = "record";
            t.record = &RecordInfoOf<T>;
        } else {
            static_assert(sizeof(T) == 0, "this member type cannot be a content field");
        }
        return t;
    }();
    return type;
}

}  // namespace engine
