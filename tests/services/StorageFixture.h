#pragma once
// One suite, two stores: a test written against services::Storage runs once on the in-memory store and once on
// Redis (one redis-server for the test program, each test under key names of its own).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "RedisProcess.h"
#include "services/MemoryStorage.h"
#include "services/RedisStorage.h"

namespace servicestest {

enum class Store { Memory, Redis };

inline std::string StoreName(const testing::TestParamInfo<Store>& info) {
    return info.param == Store::Memory ? "Memory" : "Redis";
}

inline RedisProcess& SharedRedis() {
    static RedisProcess redis;
    return redis;
}

inline services::RedisAddress SharedRedisAddress() {
    auto address = services::RedisAddress::Parse(SharedRedis().url());
    if (!address.ok()) throw std::runtime_error(address.error);
    return address.value();
}

class StorageTest : public testing::TestWithParam<Store> {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        prefix_ = "t" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ":";
        store_ = Make();
    }
    /// The store under test
    services::Storage& store() { return *store_; }
    /// Another handle on the same store, as a second process would have (the same object for memory)
    std::unique_ptr<services::Storage> Another() {
        if (GetParam() == Store::Memory) return nullptr;
        return Make();
    }
    services::Storage& Handle(std::unique_ptr<services::Storage>& other) { return other ? *other : *store_; }

private:
    std::unique_ptr<services::Storage> Make() {
        if (GetParam() == Store::Memory) return std::make_unique<services::MemoryStorage>();
        return std::make_unique<services::RedisStorage>(SharedRedisAddress(), nullptr, prefix_);
    }
    std::string prefix_;
    std::unique_ptr<services::Storage> store_;
};

}  // namespace servicestest
