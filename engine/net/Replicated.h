#pragma once
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <type_traits>
#include <string>
#include <utility>

#include "engine/net/NetCodec.h"
#include "engine/net/NetEvent.h"
#include "engine/net/ReplicatedVariable.h"

namespace engine {

// A value kept equal on every peer: everyone reads, the owner of the object writes.
//   engine::Replicated<bool> sirenActive{this, "sirenActive", false};
//   sirenActive.OnValueChanged([this](bool last, bool curr) { OnSirenChange(last, curr); });
//   if (IsOwner()) sirenActive = true;
// Setting an equal value does nothing. A change calls the callbacks at once on the writer and on
// arrival on every other peer. A peer that joins later gets the current value with the spawn and no
// callback. Before the object is spawned, writes are local.
template <class T>
class Replicated : public ReplicatedVariable {
public:
    using Callback = std::function<void(const T& previous, const T& current)>;

    Replicated(NetworkedComponent* owner, std::string name, T initial = T{})
        : ReplicatedVariable(owner, std::move(name)), value_(std::move(initial)) {}
    ~Replicated() override { Retire(); }

    const T& Value() const { return value_; }
    operator const T&() const { return value_; }  // NOLINT: reads like the value
    /// Owner only (logged and ignored otherwise).
    void SetValue(const T& v) {
        if (NetCodec<T>::Equal(v, value_) || !MayWrite()) return;
        T previous = std::exchange(value_, v);
        MarkDirty();
        changed_.Invoke(previous, value_);
    }
    Replicated& operator=(const T& v) {
        SetValue(v);
        return *this;
    }

    /// Adds a change callback (previous, current); the id removes it.
    int OnValueChanged(Callback cb) { return changed_.Add([cb = std::move(cb)](T a, T b) { cb(a, b); }); }
    void RemoveOnValueChanged(int id) { changed_.Remove(id); }

    void WriteValue(WireWriter& w) const override { NetCodec<T>::Write(w, value_); }
    bool ReadSilently(WireReader& r) override {
        T next = value_;
        if (!NetCodec<T>::Read(r, next)) return false;
        value_ = std::move(next);
        baseline_ = value_;
        return true;
    }
    void WriteChange(WireWriter& w) override {
        NetChange<T>::Write(w, value_, baseline_);
        baseline_ = value_;
    }
    bool ReadChange(WireReader& r) override {
        T next = value_;
        if (!NetChange<T>::Read(r, value_, next)) return false;
        T previous = std::exchange(value_, std::move(next));
        changed_.Invoke(previous, value_);
        return true;
    }
    bool ValueIsFinite() const override { return NetFinite(value_); }
    bool ChangeIsFinite(WireReader& r) const override {
        T next = value_;
        return NetChange<T>::Read(r, value_, next) && NetFinite(next);
    }
    void ResetBaseline() override { baseline_ = value_; }
    int tickKind() const override {
        if constexpr (std::is_same_v<T, bool>) return 1;
        else if constexpr (std::is_integral_v<T> && sizeof(T) <= 4) return 2;
        else if constexpr (std::is_same_v<T, float>) return 3;
        else return 0;
    }
    double TickRead() const override {
        if constexpr (std::is_arithmetic_v<T>) return static_cast<double>(value_);
        else return 0;
    }
    void TickShow(double v) override {
        if constexpr (std::is_same_v<T, bool>) {
            Show(v != 0);
        } else if constexpr (std::is_integral_v<T> && sizeof(T) <= 4) {
            const double lo = static_cast<double>(std::numeric_limits<T>::min());
            const double hi = static_cast<double>(std::numeric_limits<T>::max());
            Show(static_cast<T>(std::llround(std::clamp(v, lo, hi))));
        } else if constexpr (std::is_same_v<T, float>) {
            if (std::isfinite(v)) Show(static_cast<float>(v));
        }
    }
    ValueShape shape() const override { return NetCodec<T>::shape; }
    ValueShape changeShape() const override { return NetChange<T>::shape; }

private:
    void Show(const T& v) {
        if (NetCodec<T>::Equal(v, value_)) return;
        T previous = std::exchange(value_, v);
        baseline_ = value_;
        changed_.Invoke(previous, value_);
    }
    T value_;
    T baseline_;  // the value the receivers hold
    NetEvent<T, T> changed_;
};

}  // namespace engine
