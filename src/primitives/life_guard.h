// How code that has called into the host learns whether its object is still there.
#pragma once

#include <memory>

namespace kiv {

// A member of the object to be watched.
class Lifetime {
public:
    Lifetime() = default;
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    // For an object that stops being usable before it is destroyed.
    void End() { m_token.reset(); }

private:
    friend class LifeGuard;
    std::shared_ptr<char> m_token = std::make_shared<char>();
};

// Made on the stack before the call and asked after it.
class LifeGuard {
public:
    explicit LifeGuard(const Lifetime& lifetime) : m_token(lifetime.m_token) {}
    [[nodiscard]] bool Alive() const { return !m_token.expired(); }

private:
    std::weak_ptr<char> m_token;
};

}  // namespace kiv
