#include "automation/com_object.h"

#include <gtest/gtest.h>

#include <new>

#include "automation/class_factory.h"
#include "automation/error_info.h"

namespace kiv::test {
namespace {

class TouchesItselfWhileDying final : public ComObject<AtomicCount, ErrorInfoFor<IDispatch>> {
public:
    explicit TouchesItselfWhileDying(int& destructions) : m_destructions(destructions) {}
    ~TouchesItselfWhileDying() override {
        const ComPtr<ISupportErrorInfo> self(this);
        ++m_destructions;
    }

private:
    int& m_destructions;
};

template <typename Exception>
class FailsToConstruct final : public ComObject<PlainCount, ErrorInfoFor<IDispatch>> {
public:
    FailsToConstruct() { throw Exception(); }
};

TEST(ComObject, IsDestroyedOnceEvenIfItsDestructorTakesAReference) {
    int destructions = 0;
    auto object = MakeObject<TouchesItselfWhileDying>(destructions);
    EXPECT_TRUE(IsModuleLocked());
    object.Reset();
    EXPECT_EQ(destructions, 1);
    EXPECT_FALSE(IsModuleLocked());
}

TEST(ClassFactory, AnExceptionBecomesAResultAndLeavesTheModuleUnlocked) {
    ComPtr<IUnknown> object;
    EXPECT_EQ(
        ClassFactory::For<FailsToConstruct<std::bad_alloc>>().CreateInstance(nullptr, IID_IUnknown, object.PutVoid()),
        E_OUTOFMEMORY);
    EXPECT_EQ(
        ClassFactory::For<FailsToConstruct<std::exception>>().CreateInstance(nullptr, IID_IUnknown, object.PutVoid()),
        E_UNEXPECTED);
    EXPECT_FALSE(object);
    EXPECT_FALSE(IsModuleLocked());
}

}  // namespace
}  // namespace kiv::test
